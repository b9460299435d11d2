// What a request head says about the body that follows it: enough for the connection layer to
// read exactly one request before any route sees it.
#pragma once

#include <cstddef>
#include <string_view>

namespace merivane::server {

struct Framing {
  bool has_length = false;
  bool bad_length = false;  // not digits, too long, or two different values
  size_t length = 0;
  bool transfer_encoding = false;
  bool expect_continue = false;
};

// `head` runs from the request line to the blank line that ends it.
Framing framing_of(std::string_view head);

}  // namespace merivane::server
