// Text written from stored rows whose number and size depend on what is stored (a pull, history,
// search, the calendar feed): a small one is read whole, a larger one a piece at a time as the
// client takes the last, each piece on a pooled reader in a transaction of its own, so what a
// reply holds at once is bounded whatever the rows add up to, and a client slow to take it holds
// no connection at all. What a piece may take while it is read is taken from the request's
// memory before any of it is read; once read, the request holds what the piece and the text's
// own state hold, so a reply its client leaves unread counts for what it keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "memory/memory_account.h"
#include "store/db.h"
#include "store/store.h"

namespace merivane::server {

// Writes a text from rows, a piece at a time.
class RowText {
 public:
  virtual ~RowText() = default;
  // Appends to `out` until it holds at least `want` bytes or the text is complete; true once
  // complete. Each call reads on from the last row it wrote, on whichever connection it is
  // given, and every statement it makes lives within the call: the connection goes back to the
  // pool between calls, and another worker may be using it by the next.
  virtual bool write(Db& db, std::string& out, size_t want) = 0;
  // What the text keeps between calls (where it got to), in bytes of the heap.
  virtual size_t holds() const = 0;
};

// The text: whole, or when too large to hold, in pieces (each call of `next` appends the next
// one and returns true with the last).
struct StoredText {
  std::string whole;
  std::function<bool(std::string&)> next;
};

// What a piece of a stored text may take while it is read, taken from the request's memory
// before: the text whole (up to kWholeText) or one piece of it, beside the row being written (up
// to some 512 KiB: a 256 KiB record whose every character is escaped), in a string that grows by
// doubling.
constexpr size_t kWholeText = 256 * 1024;
constexpr size_t kStoredTextMemory = 2 * 1024 * 1024;

// Takes kStoredTextMemory from `memory` (NoRoom when the budget has none), then reads the text
// `make` makes: its first piece at once, before the reply's head goes out, so a read the
// database has no room for is refused as a whole reply (503), not cut off. Each later piece
// takes kStoredTextMemory again before it is read, or with no room left is a single row (a
// reply under way is not cut for want of room); after each, the request holds what the piece
// handed on and the text hold.
StoredText read_stored_text(Store& store, MemoryAccount& memory,
                            const std::function<std::shared_ptr<RowText>()>& make);

// A value of a row's key.
using KeyValue = std::variant<int64_t, std::string>;

// One run of rows in a text: `open`, then each row's text with `separator` between, then
// `close`. Its rows are found again where a piece stopped by their key, in one of two ways.
struct RowsSection {
  std::string open;
  // In order: the rows, each with its key (unique, in the order's sense) in its last
  // `key_columns` columns; `sql_after` gives the rows after a key, bound from ?10 on. For rows in
  // an index's order, each piece reads on from there.
  //
  // Listed (`row_sql` given): `sql` gives only the keys in order, all read at the start (for a
  // bounded list of rows the database must sort, so that it sorts their keys, once, and never
  // their text); each row is then read by `row_sql`, its key bound from ?10 on. A row gone
  // meanwhile is passed over.
  std::string sql;
  std::string sql_after;
  int key_columns = 1;
  std::string row_sql;
  // Binds the section's own values (from ?1 up to ?9) to `sql`, `sql_after` and `row_sql` alike.
  std::function<void(Query&)> bind;
  // Appends one row's text to `out`; false when the row writes nothing.
  std::function<bool(Query&, std::string& out)> row;
  std::string separator;
  std::string close;
};

// `head`, the sections in order, `tail`, read as read_stored_text reads.
StoredText read_rows(Store& store, MemoryAccount& memory, std::string head,
                     std::vector<RowsSection> sections, std::string tail);

}  // namespace merivane::server
