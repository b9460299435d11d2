// A reply as the connection sends it: a status, the fields the routing layer set, and a body
// held whole or made a piece at a time. The connection writes its head (reply_head.h) and sends
// it (outgoing_reply.h).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace merivane::server {

// Gives the body's next piece in `piece`, and sets `last` with the final one. The piece stays
// where it lies until the source is called again or goes: the connection sends it from there,
// and asks for the next only once it is out. False when the body could not be made (the reply
// is then cut short, and its connection closed).
using BodySource = std::function<bool(std::string_view& piece, bool& last)>;

struct Response {
  int status = 200;
  // In the order they were set.
  std::vector<std::pair<std::string, std::string>> fields;
  std::string body;
  // When set, the body comes from it instead: `length` bytes in all, or, when `chunked`, as
  // many as it gives (sent with chunked transfer coding).
  BodySource source;
  size_t length = 0;
  bool chunked = false;

  // Sets the field `name` (compared without case), replacing its value if it was set.
  void set_field(std::string_view name, std::string value);
  // Adds a line of the field `name`, beside any it has (Vary: Origin, then Vary: Accept-Encoding).
  void add_field(std::string_view name, std::string value);
  bool has_field(std::string_view name) const;

  void set_text(std::string text, std::string_view type);
  void set_source(size_t total, std::string_view type, BodySource next);
  void set_chunked_source(std::string_view type, BodySource next);
};

}  // namespace merivane::server
