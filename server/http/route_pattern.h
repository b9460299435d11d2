// A route's path pattern, matched by the server's own code in one pass over the path: no regular
// expression engine ever runs on a client's path (libstdc++'s recurses once per character, and
// a path is as long as the request line allows). The patterns are written as the regular
// expressions they stand for, in the few forms routes use: literal text ("\." for a dot) and
// capture groups of one character class with a count, "([^/]+)", "([0-9]{1,18})",
// "([0-9A-Za-z_-]{1,128})". A group takes every character of its class it finds, so the text
// after a group must not start with a character of its class (checked when the pattern is made).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace merivane::server {

class RoutePattern {
 public:
  // Throws std::logic_error for a pattern outside the forms above.
  explicit RoutePattern(std::string_view pattern);

  // The captures, in order, when the whole of `path` matches.
  std::optional<std::vector<std::string>> match(std::string_view path) const;
  // Whether the pattern captures nothing and is exactly `path`.
  bool is_literal() const { return parts_.size() == 1 && !parts_[0].group; }

 private:
  struct Part {
    bool group = false;
    std::string literal;
    std::array<bool, 256> chars{};
    size_t min = 1, max = std::string::npos;
  };
  std::vector<Part> parts_;
};

}  // namespace merivane::server
