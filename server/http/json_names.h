// The names of one object being read, found by hash: an ordered object is a list, and looking
// each new name up in it made reading n names take time growing with n squared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace merivane::server {

// Open addressing over the names' places in the object, at most half full. The hash is SipHash
// keyed with a secret drawn once per process: with a hash anyone can compute (std::hash), a
// client could send names that all fall in a few slots and make every lookup walk past all the
// names before it.
class NameIndex {
 public:
  using Object = nlohmann::ordered_json::object_t;

  // The bytes an index takes per name, with its slack.
  static constexpr size_t kPerName = 4 * sizeof(uint32_t);
  // Objects of fewer names are searched as they are.
  static constexpr size_t kFrom = 16;

  explicit NameIndex(const Object& object) : object_(object) {}

  // The place of `name` in the object when it holds it already; else records that it is about
  // to be appended at `place` and returns `place`.
  size_t find_or_add(std::string_view name, size_t place);

  // The most slots one lookup or insertion has looked at: what a name costs at worst.
  size_t longest_probe() const { return longest_probe_; }

 private:
  std::string_view name_at(size_t place) const { return object_.begin()[place].first; }
  void grow();

  const Object& object_;
  std::vector<uint32_t> slots_;  // a name's place + 1; 0 is empty
  size_t longest_probe_ = 0;
};

}  // namespace merivane::server
