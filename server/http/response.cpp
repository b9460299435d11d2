/*
 * Edits a reply's fields and switches its body between text held whole and a source called for
 * pieces. Each body setter replaces the other kind and goes through set_field for Content-Type, so
 * changing the body again does not add a second such line.
 */
#include "http/response.h"

#include <strings.h>

namespace merivane::server {
namespace {

// Sizes are compared first: a view need not end in a null byte, and strncasecmp is bounded only by
// the length given.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

void Response::set_field(std::string_view name, std::string value) {
  // Only the first line of that name is replaced; later ones from add_field stay.
  for (auto& [field, v] : fields) {
    if (same_name(field, name)) {
      v = std::move(value);
      return;
    }
  }
  fields.emplace_back(std::string(name), std::move(value));
}

void Response::add_field(std::string_view name, std::string value) {
  fields.emplace_back(std::string(name), std::move(value));
}

bool Response::has_field(std::string_view name) const {
  for (const auto& f : fields) {
    if (same_name(f.first, name)) return true;
  }
  return false;
}

void Response::set_text(std::string text, std::string_view type) {
  body = std::move(text);
  source = nullptr;
  set_field("Content-Type", std::string(type));
}

void Response::set_source(size_t total, std::string_view type, BodySource next) {
  body.clear();
  source = std::move(next);
  length = total;
  chunked = false;
  set_field("Content-Type", std::string(type));
}

void Response::set_chunked_source(std::string_view type, BodySource next) {
  body.clear();
  source = std::move(next);
  length = 0;
  chunked = true;
  set_field("Content-Type", std::string(type));
}

}  // namespace merivane::server
