/*
 * Turns a Range value into inclusive positions: the list is split at commas, and each item is
 * parsed by read_spec, then clamped to the file's size. One unreadable item discards the whole
 * field, while a readable item outside the file is only left out.
 */
#include "http/byte_ranges.h"

#include <algorithm>
#include <optional>

namespace merivane::server {
namespace {

// A position has at most this many digits: more can only be past any file.
constexpr size_t kMaxDigits = 18;

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Eighteen digits stay below 10^18, so v cannot overflow.
std::optional<uint64_t> digits(std::string_view s) {
  if (s.empty() || s.size() > kMaxDigits) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  return v;
}

struct Spec {
  std::optional<uint64_t> first, last;  // "first-last", "first-" or "-suffix" (last alone)
};

std::optional<Spec> read_spec(std::string_view s) {
  size_t dash = s.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view a = s.substr(0, dash), b = s.substr(dash + 1);
  Spec out;
  if (!a.empty()) {
    out.first = digits(a);
    if (!out.first) return std::nullopt;
  }
  if (!b.empty()) {
    out.last = digits(b);
    if (!out.last) return std::nullopt;
  }
  // A lone "-" names neither end.
  if (!out.first && !out.last) return std::nullopt;
  if (out.first && out.last && *out.last < *out.first) return std::nullopt;
  return out;
}

}  // namespace

RangeAnswer read_ranges(std::string_view field, uint64_t size) {
  RangeAnswer whole;
  field = trim_ows(field);
  constexpr std::string_view kUnit = "bytes=";
  if (field.size() < kUnit.size()) return whole;
  for (size_t i = 0; i < kUnit.size(); ++i) {
    char c = field[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c) != kUnit[i]) return whole;
  }
  field.remove_prefix(kUnit.size());
  RangeAnswer out;
  out.kind = RangeAnswer::Kind::Partial;
  size_t specs = 0;
  while (true) {
    size_t comma = field.find(',');
    std::string_view item = trim_ows(field.substr(0, comma));
    // Empty list elements are allowed and say nothing (RFC 9110 §5.6.1).
    if (!item.empty()) {
      if (++specs > kMaxRanges) return whole;
      std::optional<Spec> spec = read_spec(item);
      if (!spec) return whole;
      if (!spec->first) {
        // The last n bytes; a suffix of zero asks nothing.
        uint64_t n = std::min(*spec->last, size);
        // With size 1000, "-200" gives 800-999. For an empty file n is 0, which also keeps size -
        // 1 from wrapping.
        if (n > 0) out.ranges.push_back({size - n, size - 1});
      } else if (*spec->first < size) {
        // With size 1000, "990-2000" becomes 990-999; first < size already ensures that size is at
        // least 1.
        uint64_t last = spec->last ? std::min(*spec->last, size - 1) : size - 1;
        out.ranges.push_back({*spec->first, last});
      }
    }
    if (comma == std::string_view::npos) break;
    field.remove_prefix(comma + 1);
  }
  if (specs == 0) return whole;
  if (out.ranges.empty()) {
    // Every item was readable, but none touches the file.
    out.kind = RangeAnswer::Kind::Unsatisfiable;
    return out;
  }
  // Overlapping ranges would send some bytes more than once: the whole file instead.
  std::vector<ByteRange> sorted = out.ranges;
  // A copy is sorted so that out keeps the order asked.
  std::sort(sorted.begin(), sorted.end(),
            [](const ByteRange& a, const ByteRange& b) { return a.first < b.first; });
  for (size_t i = 1; i < sorted.size(); ++i) {
    // Once sorted by start, comparing neighbours finds any overlap. Ends are inclusive: 0-99 with
    // 99-150 overlaps, 0-99 with 100-150 does not.
    if (sorted[i].first <= sorted[i - 1].last) return whole;
  }
  return out;
}

}  // namespace merivane::server
