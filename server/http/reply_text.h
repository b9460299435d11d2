// Text a route builds its reply in, held from the request's memory (Call::memory) as it grows,
// so that a reply whose size depends on stored data is counted before it is built.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "http/api.h"

namespace merivane::server {

// A reply's text, its buffer taken from `memory` as it grows (and while it grows, the buffer it
// grows from, given back once copied). Keeps room for the envelope around it (Api::write_reply
// wraps it where it lies). Throws busy() when the budget has no room.
class ReplyText {
 public:
  explicit ReplyText(MemoryAccount& memory, size_t expected = 0);
  ReplyText(const ReplyText&) = delete;
  ReplyText& operator=(const ReplyText&) = delete;

  ReplyText& operator+=(std::string_view piece);
  ReplyText& operator+=(char c) { return *this += std::string_view(&c, 1); }
  size_t size() const { return text_.size(); }
  // The text; the account holds it until the reply is out.
  std::string release() { return std::move(text_); }

 private:
  void reserve(size_t bytes);

  MemoryAccount& memory_;
  std::string text_;
  size_t held_ = 0;  // taken for the buffer
};

// Appends `text` as a JSON string, escaped as json::dump escapes it (invalid UTF-8 replaced).
void append_json_string(std::string& out, std::string_view text);

}  // namespace merivane::server
