#include "http/json_text.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace merivane::server {
namespace {

using json = nlohmann::ordered_json;

// Builds the value as nlohmann's own DOM reader does, except that a full object grows by moving
// its values into a larger one.
class Builder {
 public:
  explicit Builder(json& root) : root_(root) {}

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(json::number_integer_t v) { return put(v); }
  bool number_unsigned(json::number_unsigned_t v) { return put(v); }
  bool number_float(json::number_float_t v, const json::string_t&) { return put(v); }
  bool string(json::string_t& v) { return put(std::move(v)); }
  bool binary(json::binary_t& v) { return put(json::binary(std::move(v))); }
  bool start_object(std::size_t) { return open(json::object()); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

  bool key(json::string_t& name) {
    auto& object = open_.back()->get_ref<json::object_t&>();
    if (object.size() == object.capacity()) {
      json::object_t larger;
      larger.reserve(std::max<std::size_t>(4, object.size() * 2));
      for (auto& [k, v] : object) larger.emplace_back(k, std::move(v));
      object.swap(larger);
    }
    // A repeated name keeps its first place and takes the later value, as in json::parse.
    slot_ = &object[name];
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
  template <class V>
  bool put(V&& v) {
    place(std::forward<V>(v));
    return true;
  }
  bool open(json&& empty) {
    open_.push_back(place(std::move(empty)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  json& root_;
  std::vector<json*> open_;  // the lists and objects being read, innermost last
  json* slot_ = nullptr;     // the value of the name just read
};

}  // namespace

json parse_json(const std::string& text) {
  json root;
  Builder builder(root);
  if (!json::sax_parse(text, &builder)) return json(json::value_t::discarded);
  return root;
}

}  // namespace merivane::server
