// Any bytes as a request head: either a refusal with one of the statuses the head reader names
// that closes the connection, or a reading that, written back out as a head, reads the same, so
// what the routes see has one meaning.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "http/request_head.h"

using namespace merivane::server;

namespace {

const ConnectionLimits kLimits;

bool known_refusal(int status) {
  for (int s : {400, 411, 413, 414, 415, 431, 501, 505}) {
    if (status == s) return true;
  }
  return false;
}

std::string written_out(const RequestHead& h) {
  std::string out = h.method + " " + h.target + (h.http10 ? " HTTP/1.0\r\n" : " HTTP/1.1\r\n");
  for (const auto& [name, value] : h.fields) out += name + ": " + value + "\r\n";
  if (h.expect_continue) out += "Expect: 100-continue\r\n";
  return out + "\r\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The connection layer hands over a head up to and with its first blank line.
  std::string head(reinterpret_cast<const char*>(data), size);
  size_t end = head.find("\r\n\r\n");
  if (end == std::string::npos) {
    head += "\r\n\r\n";
  } else {
    head.resize(end + 4);
  }
  RequestHead h = read_request_head(head, kLimits);
  if (h.refusal != 0) {
    if (!known_refusal(h.refusal) || h.keep_alive) std::abort();
    return 0;
  }
  if (h.content_length > kLimits.max_body || (h.target.front() != '/' && h.target != "*")) {
    std::abort();
  }
  RequestHead again = read_request_head(written_out(h), kLimits);
  if (again.refusal != 0 || again.method != h.method || again.target != h.target ||
      again.fields != h.fields || again.keep_alive != h.keep_alive ||
      again.content_length != h.content_length || again.expect_continue != h.expect_continue) {
    std::abort();
  }
  return 0;
}
