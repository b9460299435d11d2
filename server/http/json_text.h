// Reading JSON text into the server's ordered JSON values.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace merivane::server {

// `text` as json::parse reads it (the same values, key order, and for a repeated key its first
// place and last value), or a discarded value where it is not JSON. Unlike json::parse it never
// copies what it has read: an ordered object is a vector of (const name, value) pairs, which the
// standard library copies, values and all, each time it grows, so json::parse copied a push's
// list of 500 records whole at each later name of the body.
nlohmann::ordered_json parse_json(const std::string& text);

}  // namespace merivane::server
