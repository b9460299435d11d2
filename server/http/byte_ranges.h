// The Range field of a request for one of the page's files (RFC 9110 §14.2), read by the
// server's own bounded code. A client resuming a download asks one range; at most a few
// non-overlapping ranges are honoured, and anything else (more ranges, ranges that overlap, a
// field that cannot be read, a unit other than bytes) is ignored and the whole file sent: a
// field of thousands of ranges, or of one range many times over, would otherwise make a reply
// many copies of the file.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace merivane::server {

// The most ranges one reply carries.
constexpr size_t kMaxRanges = 8;

struct ByteRange {
  uint64_t first = 0, last = 0;  // inclusive, within the file
};

struct RangeAnswer {
  enum class Kind { Whole, Partial, Unsatisfiable } kind = Kind::Whole;
  std::vector<ByteRange> ranges;  // Partial: in the order asked, none overlapping
};

// `field` is the Range value as sent, `size` the file's length. Stops reading at the range past
// kMaxRanges, so the work is bounded whatever the field holds.
RangeAnswer read_ranges(std::string_view field, uint64_t size);

}  // namespace merivane::server
