// Reading JSON text into the server's ordered JSON values.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace merivane::server {

// What one parse may make of its text. Values in memory take many times the text they come from
// (an empty list, three bytes, is some 80 bytes read), so a parse is held to a number of values
// and a depth, and takes the memory it builds from `hold` as it goes (in pieces of
// kJsonHoldPiece bytes, reckoned from what each value takes). Before the library reads a byte,
// it also holds what the library's reader takes for the longest token of the text
// (kTokenCopies copies of it), and gives that back once the reader is gone.
struct JsonBounds {
  int max_depth = std::numeric_limits<int>::max();
  size_t max_values = std::numeric_limits<size_t>::max();
  std::function<bool(size_t bytes)> hold;  // false: no room, the parse stops
  // Gives back what was held for the library's reader once it is gone (the values stay held).
  std::function<void(size_t bytes)> give;
};

constexpr size_t kJsonHoldPiece = 256 * 1024;

// The copies of one token nlohmann's reader may hold at once: it grows the token's value and a
// raw copy of its bytes (each grown by copying), and a refusal copies the raw bytes into its
// message four more times. Measured in the server's process (its allocator settings, main.cpp),
// beyond the text: 3.0 times a 16 MiB string read, 6.8 times one left open, 7.8 times a 16 MiB
// number too large for a double.
constexpr size_t kTokenCopies = 8;

// The length of the longest string or number of `text`, quotes included (an open string runs
// to the end): what the reader grows a buffer to.
size_t longest_token(std::string_view text);

enum class JsonRefusal { None, NotJson, TooDeep, TooManyValues, NoRoom };

// `text` as json::parse reads it (the same values, key order, and for a repeated key its first
// place and last value), or a discarded value where it is not JSON or outgrows `bounds` (and
// then `refusal`, when given, says which). Unlike json::parse it never copies what it has read:
// an ordered object is a vector of (const name, value) pairs, which the standard library copies,
// values and all, each time it grows, so json::parse copied a push's list of 500 records whole
// at each later name of the body.
nlohmann::ordered_json parse_json(std::string_view text, const JsonBounds& bounds = {},
                                  JsonRefusal* refusal = nullptr);

}  // namespace merivane::server
