#include "http/json_text.h"

#include "http/json_names.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace merivane::server {
namespace {

using json = nlohmann::ordered_json;

// What a value takes in memory beyond its text, as the allocator hands it out: its place in the
// list or object holding it (lists and objects grow by doubling, so up to twice over), and for a
// list, an object or a string its own allocation. A string's or a name's characters beyond the
// short-string buffer come on top.
constexpr size_t kAllocation = 16;  // the allocator's own bookkeeping and rounding, per block
constexpr size_t kItemPlace = 2 * sizeof(json);
constexpr size_t kMemberPlace = 2 * sizeof(json::object_t::value_type);
constexpr size_t kContainer = sizeof(json::object_t) + kAllocation;
constexpr size_t kStringObject = sizeof(json::string_t) + kAllocation;

size_t heap_chars(const std::string& s) {
  return s.size() < sizeof(std::string) / 2 ? 0 : s.size() + 1 + kAllocation;
}

// Builds the value as nlohmann's own DOM reader does, except that a full object grows by moving
// its values into a larger one; within `bounds`.
class Builder {
 public:
  Builder(json& root, const JsonBounds& bounds) : root_(root), bounds_(bounds) {}

  bool null() { return put(nullptr, 0); }
  bool boolean(bool v) { return put(v, 0); }
  bool number_integer(json::number_integer_t v) { return put(v, 0); }
  bool number_unsigned(json::number_unsigned_t v) { return put(v, 0); }
  bool number_float(json::number_float_t v, const json::string_t&) { return put(v, 0); }
  bool string(json::string_t& v) {
    size_t own = kStringObject + heap_chars(v);
    return put(std::move(v), own);
  }
  bool binary(json::binary_t& v) {
    size_t own = kStringObject + v.size();
    return put(json::binary(std::move(v)), own);
  }
  bool start_object(std::size_t) { return open(json::object()); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    refusal_ = JsonRefusal::NotJson;
    return false;
  }

  JsonRefusal refusal() const { return refusal_; }

  bool key(json::string_t& name) {
    if (!take(heap_chars(name))) return false;
    auto& object = open_.back()->get_ref<json::object_t&>();
    if (object.size() == object.capacity()) {
      json::object_t larger;
      larger.reserve(std::max<std::size_t>(4, object.size() * 2));
      for (auto& [k, v] : object) larger.emplace_back(k, std::move(v));
      object.swap(larger);
    }
    // A repeated name keeps its first place and takes the later value, as in json::parse.
    auto& names = names_.back();
    if (!names && object.size() >= NameIndex::kFrom) {
      if (!take(NameIndex::kPerName * object.size())) return false;
      names = std::make_unique<NameIndex>(object);
      for (size_t i = 0; i < object.size(); ++i) names->find_or_add(object.begin()[i].first, i);
    }
    if (!names) {
      slot_ = &object[name];
      return true;
    }
    if (!take(NameIndex::kPerName)) return false;
    size_t place = names->find_or_add(name, object.size());
    if (place == object.size()) object.emplace_back(std::move(name), nullptr);
    slot_ = &object.begin()[place].second;
    return true;
  }

 private:
  // Places a value where the text has it: the whole document, the next item of the open list,
  // or under the name just read; returns where it went.
  template <class V>
  json* place(V&& v) {
    if (open_.empty()) {
      root_ = json(std::forward<V>(v));
      return &root_;
    }
    json& parent = *open_.back();
    if (parent.is_array()) {
      auto& items = parent.get_ref<json::array_t&>();
      items.emplace_back(std::forward<V>(v));
      return &items.back();
    }
    *slot_ = json(std::forward<V>(v));
    return slot_;
  }
  // Counts a value about to be placed, with `own` bytes of its own beside its place.
  bool count(size_t own) {
    if (++values_ > bounds_.max_values) return refuse(JsonRefusal::TooManyValues);
    size_t place = open_.empty() ? sizeof(json) : open_.back()->is_array() ? kItemPlace : kMemberPlace;
    return take(place + own);
  }
  bool take(size_t bytes) {
    unheld_ += bytes;
    while (unheld_ >= kJsonHoldPiece) {
      if (bounds_.hold && !bounds_.hold(kJsonHoldPiece)) return refuse(JsonRefusal::NoRoom);
      unheld_ -= kJsonHoldPiece;
    }
    return true;
  }
  bool refuse(JsonRefusal why) {
    refusal_ = why;
    return false;
  }
  template <class V>
  bool put(V&& v, size_t own) {
    if (!count(own)) return false;
    place(std::forward<V>(v));
    return true;
  }
  bool open(json&& empty) {
    if (static_cast<int>(open_.size()) >= bounds_.max_depth) return refuse(JsonRefusal::TooDeep);
    if (!count(kContainer)) return false;
    open_.push_back(place(std::move(empty)));
    names_.emplace_back();
    return true;
  }
  bool close() {
    open_.pop_back();
    names_.pop_back();
    return true;
  }

  json& root_;
  const JsonBounds& bounds_;
  std::vector<json*> open_;  // the lists and objects being read, innermost last
  std::vector<std::unique_ptr<NameIndex>> names_;  // of each open object that has one
  json* slot_ = nullptr;     // the value of the name just read
  size_t values_ = 0;
  size_t unheld_ = 0;  // reckoned and not yet taken from bounds_.hold
  JsonRefusal refusal_ = JsonRefusal::None;
};

}  // namespace

size_t longest_token(std::string_view text) {
  static constexpr std::string_view kNumberChars = "0123456789+-.eE";
  size_t longest = 0;
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    char c = text[i];
    size_t start = i;
    if (c == '"') {
      // To the closing quote, past escaped characters; an open string runs to the end.
      ++i;
      while (i < n) {
        i = text.find_first_of("\\\"", i);
        if (i == std::string_view::npos) {
          i = n;
        } else if (text[i] == '\\') {
          i += 2;
        } else {
          ++i;
          break;
        }
      }
      i = std::min(i, n);
    } else if (kNumberChars.find(c) != std::string_view::npos) {
      while (i < n && kNumberChars.find(text[i]) != std::string_view::npos) ++i;
    } else {
      ++i;
    }
    longest = std::max(longest, i - start);
  }
  return longest;
}

json parse_json(std::string_view text, const JsonBounds& bounds, JsonRefusal* refusal) {
  json root;
  // What the library's reader takes for the longest token, held before it reads any.
  const size_t reader = kTokenCopies * longest_token(text);
  if (bounds.hold && !bounds.hold(reader)) {
    if (refusal) *refusal = JsonRefusal::NoRoom;
    return json(json::value_t::discarded);
  }
  Builder builder(root, bounds);
  bool ok = json::sax_parse(text.begin(), text.end(), &builder);
  if (bounds.give) bounds.give(reader);
  if (refusal) *refusal = ok ? JsonRefusal::None : builder.refusal();
  if (!ok) return json(json::value_t::discarded);
  return root;
}

}  // namespace merivane::server
