// Object names chosen against an unkeyed hash, as anyone can choose them: each one's std::hash
// falls in the lowest `slots` of a table of 2^`bits`, so an index that places names by std::hash
// cut to its low bits (at that size or any smaller one) puts them all in one run of slots and
// walks the run for every name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mt {

// Each name starts with `prefix`.
inline std::vector<std::string> names_in_few_slots(size_t count, int bits, uint64_t slots,
                                                   const std::string& prefix = "k") {
  std::vector<std::string> names;
  names.reserve(count);
  const uint64_t mask = (uint64_t{1} << bits) - 1;
  char name[64];
  for (uint64_t i = 0; names.size() < count; ++i) {
    int n = std::snprintf(name, sizeof name, "%.40s%llx", prefix.c_str(),
                          static_cast<unsigned long long>(i));
    std::string_view text(name, static_cast<size_t>(n));
    if ((std::hash<std::string_view>{}(text) & mask) < slots) names.emplace_back(text);
  }
  return names;
}

// The same number of plain names, one after another.
inline std::vector<std::string> plain_names(size_t count, const std::string& prefix = "k") {
  std::vector<std::string> names;
  names.reserve(count);
  for (size_t i = 0; i < count; ++i) names.push_back(prefix + std::to_string(i));
  return names;
}

// `{"name":1,…}` of `names`.
inline std::string object_of(const std::vector<std::string>& names) {
  std::string text = "{";
  for (const std::string& name : names) {
    if (text.size() > 1) text += ',';
    text += '"' + name + "\":1";
  }
  return text + "}";
}

}  // namespace mt
