/*
 * Turns a route pattern into a list of literal and group parts, then matches a path by walking
 * that list once from left to right. The constructor refuses any pattern for which taking the
 * longest run for a group could be wrong, so match never has to go back. A constructed pattern has
 * at least one part, and no two neighbours are of the same kind.
 */
#include "http/route_pattern.h"

#include <stdexcept>

namespace merivane::server {
namespace {

[[noreturn]] void unsupported(std::string_view pattern) {
  throw std::logic_error("route pattern outside the supported forms: " + std::string(pattern));
}

// Six digits at most keep the value far from overflow; a longer count is refused.
size_t number(std::string_view s, std::string_view pattern) {
  if (s.empty() || s.size() > 6) unsupported(pattern);
  size_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') unsupported(pattern);
    v = v * 10 + static_cast<size_t>(c - '0');
  }
  return v;
}

}  // namespace

RoutePattern::RoutePattern(std::string_view pattern) {
  std::string_view p = pattern;
  // Plain characters in a row gather in one part, and a new part starts only at the beginning or
  // after a group. Callers append at once, so no literal stays empty.
  auto literal = [this]() -> std::string& {
    if (parts_.empty() || parts_.back().group) parts_.emplace_back();
    return parts_.back().literal;
  };
  while (!p.empty()) {
    char c = p.front();
    if (c == '\\') {
      if (p.size() < 2) unsupported(pattern);
      literal() += p[1];
      p.remove_prefix(2);
      continue;
    }
    if (c != '(') {
      if (std::string_view("[](){}*+?.^$|").find(c) != std::string_view::npos) unsupported(pattern);
      literal() += c;
      p.remove_prefix(1);
      continue;
    }
    // "([" class "]" count ")"
    if (p.size() < 2 || p[1] != '[') unsupported(pattern);
    size_t close = p.find(']', 2);
    if (close == std::string_view::npos) unsupported(pattern);
    std::string_view cls = p.substr(2, close - 2);
    Part g;
    g.group = true;
    bool negated = !cls.empty() && cls.front() == '^';
    if (negated) cls.remove_prefix(1);
    std::array<bool, 256> listed{};
    for (size_t i = 0; i < cls.size(); ++i) {
      // A dash makes a range only with a character on both sides: in "0-9_-" the first gives ten
      // digits, the last stands for itself.
      if (i + 2 < cls.size() && cls[i + 1] == '-') {
        const int from = static_cast<unsigned char>(cls[i]);
        const int to = static_cast<unsigned char>(cls[i + 2]);
        for (int x = from; x <= to; ++x) listed[x] = true;
        i += 2;
      } else {
        listed[static_cast<unsigned char>(cls[i])] = true;
      }
    }
    // For "[^/]" only the slash is listed, so the other 255 byte values are accepted.
    for (int x = 0; x < 256; ++x) g.chars[x] = negated != listed[x];
    p.remove_prefix(close + 1);
    if (!p.empty() && p.front() == '+') {
      p.remove_prefix(1);
    } else if (!p.empty() && p.front() == '{') {
      size_t end = p.find('}');
      size_t comma = p.find(',');
      if (end == std::string_view::npos || comma == std::string_view::npos || comma > end) {
        unsupported(pattern);
      }
      g.min = number(p.substr(1, comma - 1), pattern);
      g.max = number(p.substr(comma + 1, end - comma - 1), pattern);
      if (g.min == 0 || g.max < g.min) unsupported(pattern);
      p.remove_prefix(end + 1);
    } else {
      unsupported(pattern);
    }
    if (p.empty() || p.front() != ')') unsupported(pattern);
    p.remove_prefix(1);
    // Two groups in a row would leave no literal to end the first, and the check below reads the
    // front of the part after a group.
    if (!parts_.empty() && parts_.back().group) unsupported(pattern);
    parts_.push_back(g);
  }
  if (parts_.empty()) unsupported(pattern);
  // The text after a group must end it.
  for (size_t i = 0; i + 1 < parts_.size(); ++i) {
    if (parts_[i].group &&
        parts_[i].chars[static_cast<unsigned char>(parts_[i + 1].literal.front())]) {
      unsupported(pattern);
    }
  }
}

std::optional<std::vector<std::string>> RoutePattern::match(std::string_view path) const {
  std::vector<std::string> captures;
  for (const Part& part : parts_) {
    if (!part.group) {
      // On a path shorter than the literal, substr gives what is left and the comparison fails, so
      // remove_prefix never runs past the end.
      if (path.substr(0, part.literal.size()) != part.literal) return std::nullopt;
      path.remove_prefix(part.literal.size());
      continue;
    }
    size_t n = 0;
    while (n < path.size() && part.chars[static_cast<unsigned char>(path[n])]) ++n;
    // A run over the maximum fails instead of being cut: 19 digits against {1,18} do not match.
    if (n < part.min || n > part.max) return std::nullopt;
    captures.emplace_back(path.substr(0, n));
    path.remove_prefix(n);
  }
  if (!path.empty()) return std::nullopt;
  return captures;
}

}  // namespace merivane::server
