#include "http/reply_text.h"

#include <algorithm>

namespace merivane::server {

ReplyText& ReplyText::operator+=(std::string_view text) {
  if (pieces_.empty() || pieces_.back().size() + text.size() > pieces_.back().capacity()) {
    // Small replies (most pushes) take a small piece; each next one twice the last, up to kPiece.
    size_t next = pieces_.empty() ? kFirstPiece : std::min(kPiece, 2 * pieces_.back().capacity());
    size_t size = std::max(next, text.size());
    if (!memory_.take(size)) throw busy();
    pieces_.emplace_back().reserve(size);
  }
  pieces_.back() += text;
  return *this;
}

void append_json_string(std::string& out, std::string_view text) {
  nlohmann::detail::serializer<json> writer(nlohmann::detail::output_adapter<char>(out), ' ',
                                            json::error_handler_t::replace);
  writer.dump(json(std::string(text)), false, false, 0);
}

}  // namespace merivane::server
