// Text a route builds its reply in, held from the request's memory (Call::memory) as it grows,
// so that a reply whose size depends on stored data is counted before it is built.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "http/api.h"

namespace merivane::server {

// A reply's `data` text, written in pieces growing from kFirstPiece to kPiece bytes (or one
// text's size, when larger), each taken from `memory` before it is filled. Never copied to grow: a reply of a hundred
// megabytes holds its size and one piece's slack, and each piece is freed once sent (Reply::
// pieces). Throws busy() when the budget has no room.
class ReplyText {
 public:
  static constexpr size_t kFirstPiece = 16 * 1024;
  static constexpr size_t kPiece = 1024 * 1024;

  explicit ReplyText(MemoryAccount& memory) : memory_(memory) {}
  ReplyText(const ReplyText&) = delete;
  ReplyText& operator=(const ReplyText&) = delete;

  ReplyText& operator+=(std::string_view text);
  ReplyText& operator+=(char c) { return *this += std::string_view(&c, 1); }
  // The reply; the account holds its pieces until it is out.
  Reply reply() { return Reply::in_pieces(std::move(pieces_)); }

 private:
  MemoryAccount& memory_;
  std::vector<std::string> pieces_;
};

// Appends `text` as a JSON string, escaped as json::dump escapes it (invalid UTF-8 replaced).
void append_json_string(std::string& out, std::string_view text);

}  // namespace merivane::server
