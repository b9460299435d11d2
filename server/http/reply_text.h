// What a route builds while it serves a request (its working memory and its reply), held from
// the request's memory as it is taken, so that a reply whose size depends on stored data is
// counted before it is built. A route that finds no room answers 503 (busy()).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "http/api.h"

namespace merivane::server {

// The request's memory as a route takes and gives it.
class RouteMemory {
 public:
  // Outside a request (a tool calling a route's work directly) there is always room.
  RouteMemory() = default;
  explicit RouteMemory(Call& call);
  // Takes `bytes` more; false, and nothing taken, when there is no room.
  [[nodiscard]] bool take(size_t bytes);
  // Gives back `bytes` the route no longer holds.
  void give(size_t bytes);

 private:
  Call* call_ = nullptr;
};

// Text a reply is written in, its buffer held from the request's memory as it grows (and
// while it grows, the buffer it grows from). Keeps room for the envelope around it
// (Api::write_reply wraps it where it lies). Throws busy() when there is no room.
class ReplyText {
 public:
  explicit ReplyText(RouteMemory& memory, size_t expected = 0);
  ReplyText(const ReplyText&) = delete;
  ReplyText& operator=(const ReplyText&) = delete;

  ReplyText& operator+=(std::string_view piece);
  ReplyText& operator+=(char c) { return *this += std::string_view(&c, 1); }
  size_t size() const { return text_.size(); }
  // The text, still held until the reply is out.
  std::string release() { return std::move(text_); }

 private:
  void reserve(size_t bytes);

  RouteMemory& memory_;
  std::string text_;
  size_t held_ = 0;  // taken for the buffer
};

// Appends `text` as a JSON string, escaped as json::dump escapes it (invalid UTF-8 replaced).
void append_json_string(std::string& out, std::string_view text);

}  // namespace merivane::server
