// Small text and time helpers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace merivane::server {

int64_t now_ms();
std::string trim(std::string_view s);
std::string ascii_lower(std::string_view s);
// Number of code points in UTF-8 text; invalid bytes count one each.
size_t utf8_length(std::string_view s);
bool valid_utf8(std::string_view s);

}  // namespace merivane::server
