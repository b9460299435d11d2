// Standard Base64 with "=" fill: binary bodies travel through the page bridge in this form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace merivane::plugins {

std::string base64_encode(const std::uint8_t* data, std::size_t size);
inline std::string base64_encode(std::string_view s) {
  return base64_encode(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}
// Nothing for text that is not Base64.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace merivane::plugins
