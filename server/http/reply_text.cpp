#include "http/reply_text.h"

#include <algorithm>

namespace merivane::server {
namespace {

// Room kept for `{"data":` and `}` around a reply's text.
constexpr size_t kEnvelopeRoom = 16;

}  // namespace

ReplyText::ReplyText(MemoryAccount& memory, size_t expected) : memory_(memory) {
  reserve(expected + kEnvelopeRoom);
}

ReplyText& ReplyText::operator+=(std::string_view piece) {
  size_t needed = text_.size() + piece.size() + kEnvelopeRoom;
  if (needed > text_.capacity()) reserve(std::max(needed, 2 * text_.capacity()));
  text_ += piece;
  return *this;
}

void ReplyText::reserve(size_t bytes) {
  if (!memory_.take(bytes)) throw busy();
  text_.reserve(bytes);
  memory_.give(held_);
  held_ = bytes;
}

void append_json_string(std::string& out, std::string_view text) {
  nlohmann::detail::serializer<json> writer(nlohmann::detail::output_adapter<char>(out), ' ',
                                            json::error_handler_t::replace);
  writer.dump(json(std::string(text)), false, false, 0);
}

}  // namespace merivane::server
