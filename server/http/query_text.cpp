/*
 * Finds one query parameter in a request target by walking its '&'-separated pairs and decoding
 * each name before comparing it; the same decoder can leave '+' alone for text that is not a
 * query.
 */
#include "http/query_text.h"

namespace merivane::server {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decoded(std::string_view text, bool plus_as_space) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+' && plus_as_space) {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
               hex_digit(text[i + 2]) >= 0) {
      // "%4a" gives 4 * 16 + 10 = 74, the letter J. Each escape yields one raw byte, so a
      // multi-byte UTF-8 character takes several.
      out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::string> query_value(std::string_view target, std::string_view key) {
  size_t mark = target.find('?');
  if (mark == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(mark + 1);
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    size_t eq = pair.find('=');
    // Split before decoding, so an escaped '&' or '=' (%26, %3D) stays part of the name or value.
    if (percent_decoded(pair.substr(0, eq), true) != key) continue;
    return eq == std::string_view::npos ? std::string() : percent_decoded(pair.substr(eq + 1), true);
  }
  return std::nullopt;
}

}  // namespace merivane::server
