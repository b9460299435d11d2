/*
 * Scans a request head line by line and records only the fields that say how the body is framed.
 * The request line is skipped, names are compared without case, and a line without a colon is
 * passed over. A bad length is flagged and the scan goes on, so the caller has to check bad_length
 * before using length.
 */
#include "http/request_framing.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace merivane::server {

namespace {

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::string_view trim_view(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

}  // namespace

Framing framing_of(std::string_view head) {
  Framing f;
  size_t pos = head.find("\r\n");
  while (pos != std::string_view::npos && pos + 2 < head.size()) {
    size_t start = pos + 2;
    size_t end = head.find("\r\n", start);
    if (end == std::string_view::npos) end = head.size();
    std::string_view line = head.substr(start, end - start);
    pos = end;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view name = line.substr(0, colon);
    std::string_view value = trim_view(line.substr(colon + 1));
    if (iequals(name, "Content-Length")) {
      // Fifteen digits at most, leading zeros included, keeps std::stoull within 64 bits, so it
      // cannot throw here.
      bool digits = !value.empty() && value.size() <= 15 &&
                    std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
      size_t n = digits ? std::stoull(std::string(value)) : 0;
      // A repeated equal value passes: 5 then 5 is accepted, 5 then 6 sets the flag, and no later
      // line clears it.
      if (!digits || (f.has_length && n != f.length)) f.bad_length = true;
      f.has_length = true;
      f.length = n;
    } else if (iequals(name, "Transfer-Encoding")) {
      f.transfer_encoding = true;
    } else if (iequals(name, "Expect")) {
      f.expect_continue = iequals(value, "100-continue");
    }
  }
  return f;
}

}  // namespace merivane::server
