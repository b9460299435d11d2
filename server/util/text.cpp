/*
 * Reads the wall clock and trims, lower-cases, measures and checks text byte by byte, without
 * regard to locale.
 */
#include "util/text.h"

#include <chrono>

namespace merivane::server {

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string trim(std::string_view s) {
  // ASCII white space plus the ideographic space that Chinese input methods produce.
  auto is_space = [](std::string_view t, size_t i, size_t& n) {
    unsigned char c = static_cast<unsigned char>(t[i]);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      n = 1;
      return true;
    }
    if (t.substr(i, 3) == "\xE3\x80\x80") {
      n = 3;
      return true;
    }
    return false;
  };
  size_t b = 0, n = 0;
  while (b < s.size() && is_space(s, b, n)) b += n;
  size_t e = s.size();
  // Works backwards, so the ideographic space is matched as its whole three bytes; e - b >= 3
  // keeps the match from reaching into what the front pass removed.
  while (e > b) {
    if (e - b >= 3 && s.substr(e - 3, 3) == "\xE3\x80\x80") {
      e -= 3;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(s[e - 1]);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      --e;
      continue;
    }
    break;
  }
  return std::string(s.substr(b, e - b));
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

size_t utf8_length(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) {
    // Bytes of the form 10xxxxxx continue a character and are not counted: the two bytes C3 A9
    // count as one.
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length: 0xE4 >> 4 is 14, so two continuation bytes must follow. A
    // stray continuation byte gives 0 and is refused, as is a sequence cut off by the end.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += len;
  }
  return true;
}

}  // namespace merivane::server
