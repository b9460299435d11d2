/*
 * Turns a response and its connection settings into the bytes that go before the body. The
 * response's own fields are gathered first, then a framing field chosen from the status and the
 * kind of body (none for a 204), then one connection field. The list is sorted by name without
 * regard to case and written out after the status line. It holds names as views into the response,
 * which must stay unchanged until the text is built.
 */
#include "http/reply_head.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>
#include <vector>

namespace merivane::server {
namespace {

bool name_before(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](unsigned char x, unsigned char y) {
                                        // std::tolower takes an int that must fit unsigned char;
                                        // the unsigned parameters keep bytes above 0x7f from
                                        // arriving as negative values.
                                        return std::tolower(x) < std::tolower(y);
                                      });
}

}  // namespace

const char* status_text(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    // 500 lands here with every code not listed, so a new status needs its own case to get its own
    // phrase.
    default: return "Internal Server Error";
  }
}

std::string reply_head(const Response& res, const HeadFraming& framing) {
  std::vector<std::pair<std::string_view, std::string>> fields;
  fields.reserve(res.fields.size() + 3);
  for (const auto& [name, value] : res.fields) fields.emplace_back(name, value);
  if (res.status == 204) {
    // No body, and nothing said of one: a 204 carries no Content-Length (RFC 9110 §8.6).
  } else if (res.source && res.chunked) {
    fields.emplace_back("Transfer-Encoding", "chunked");
  } else {
    // A source has not run yet, so its declared length is used. framing.head_only changes nothing
    // here: a HEAD reply announces the body's length too.
    fields.emplace_back("Content-Length",
                        std::to_string(res.source ? res.length : res.body.size()));
  }
  if (framing.close) {
    fields.emplace_back("Connection", "close");
  } else {
    // The count is only announced: the server closes a connection by its idle time alone.
    fields.emplace_back("Keep-Alive",
                        "timeout=" + std::to_string(framing.keep_alive.count()) + ", max=100000");
  }
  // By name, as the server's replies have always listed them (a stable sort: nothing is named
  // twice).
  std::stable_sort(fields.begin(), fields.end(),
                   [](const auto& a, const auto& b) { return name_before(a.first, b.first); });
  std::string head = "HTTP/1.1 " + std::to_string(res.status) + " " + status_text(res.status) +
                     "\r\n";
  for (const auto& [name, value] : fields) {
    head.append(name).append(": ").append(value).append("\r\n");
  }
  head += "\r\n";
  return head;
}

}  // namespace merivane::server
