/*
 * Maps names to places in the object by linear probing. Slots hold no text, so each comparison and
 * each rehash reads the name back from the object. A name reported as new must therefore be
 * appended at its place before the next call.
 */
#include "http/json_names.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace merivane::server {
namespace {

using Key = std::array<unsigned char, crypto_shorthash_KEYBYTES>;

const Key& process_key() {
  static const Key key = [] {
    Key k{};
    // sodium_init returns 1 when already initialised, so only a negative result is a failure.
    if (sodium_init() < 0) std::abort();
    randombytes_buf(k.data(), k.size());
    return k;
  }();
  return key;
}

uint64_t keyed_hash(std::string_view name) {
  static_assert(crypto_shorthash_BYTES == sizeof(uint64_t));
  uint64_t h = 0;
  crypto_shorthash(reinterpret_cast<unsigned char*>(&h),
                   reinterpret_cast<const unsigned char*>(name.data()), name.size(),
                   process_key().data());
  return h;
}

}  // namespace

size_t NameIndex::find_or_add(std::string_view name, size_t place) {
  // Growing first leaves an empty slot to end the probe for a new name. At place 32 with 64 slots,
  // 66 exceeds 64, so the table doubles to 128.
  if ((place + 1) * 2 > slots_.size()) grow();
  const size_t mask = slots_.size() - 1;
  size_t probe = 1;
  for (size_t i = keyed_hash(name) & mask;; i = (i + 1) & mask, ++probe) {
    if (slots_[i] == 0) {
      slots_[i] = static_cast<uint32_t>(place + 1);
      longest_probe_ = std::max(longest_probe_, probe);
      return place;
    }
    if (name_at(slots_[i] - 1) == name) {
      longest_probe_ = std::max(longest_probe_, probe);
      return slots_[i] - 1;
    }
  }
}

void NameIndex::grow() {
  // Sizes stay powers of two, as masking with size - 1 requires.
  std::vector<uint32_t> old(std::max<size_t>(64, slots_.size() * 2), 0);
  old.swap(slots_);
  const size_t mask = slots_.size() - 1;
  for (uint32_t entry : old) {
    if (entry == 0) continue;
    size_t i = keyed_hash(name_at(entry - 1)) & mask;
    size_t probe = 1;
    // Recorded names are distinct, so the first empty slot will do without comparing.
    for (; slots_[i] != 0; i = (i + 1) & mask) ++probe;
    slots_[i] = entry;
    longest_probe_ = std::max(longest_probe_, probe);
  }
}

}  // namespace merivane::server
