// Replies written from database rows whose number and size depend on what is stored (history,
// search, the calendar feed): a small one is read whole, a larger one streamed a piece at a
// time from a read transaction of its own, so what a reply holds at once is bounded whatever
// the rows add up to.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "http/api.h"
#include "http/reply_text.h"
#include "store/db.h"

namespace merivane::server {

struct App;

// One run of rows in a reply: `open`, then each row's text with `separator` between, then
// `close`.
struct RowsSection {
  std::string open;
  std::string sql;
  std::function<void(Query&)> bind;
  // Appends one row's text to `out`; false when the row writes nothing.
  std::function<bool(Query&, std::string& out)> row;
  std::string separator;
  std::string close;
};

// What a rows reply holds at once, taken from the request's memory before it is read: the
// reply whole (up to kWholeRows) or one piece of it, beside the row being written (up to some
// 512 KiB: a 256 KiB record whose every character is escaped), and the stream's own database
// connection.
constexpr size_t kWholeRows = 256 * 1024;
constexpr size_t kRowsReplyMemory = 2 * 1024 * 1024;

// `head`, the sections in order, `tail`: an envelope's data when `type` is empty, else a
// document of that type. 503 when the request's memory has no room for kRowsReplyMemory.
Reply rows_reply(App& app, MemoryAccount& memory, std::string head,
                 std::vector<RowsSection> sections, std::string tail, std::string type = "");

}  // namespace merivane::server
