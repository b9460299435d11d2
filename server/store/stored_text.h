// Text written from stored rows whose number and size depend on what is stored (a pull, history,
// search, the calendar feed): a small one is read whole, a larger one a piece at a time as the
// client takes the last, so what a reply holds at once is bounded whatever the rows add up to.
// What it holds at once is taken from the request's memory before any of it is read.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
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
  // complete.
  virtual bool write(Db& db, std::string& out, size_t want) = 0;
  // Whether write() keeps a statement open on `db` between calls, reading on in one snapshot:
  // then a text too large to hold is read to its end on a read connection of its own. Otherwise
  // write() reads on from its last row on whichever connection it is given, and each piece is
  // read on a pooled reader, so a client slow to take the text holds no connection at all.
  virtual bool needs_snapshot() const { return false; }
  // Resets the statement under way, before its transaction ends.
  virtual void close() {}
};

// The text: whole, or when too large to hold, in pieces (each call of `next` appends the next
// one and returns true with the last).
struct StoredText {
  std::string whole;
  std::function<bool(std::string&)> next;
};

// What a stored text holds at once, taken from the request's memory before it is read: the text
// whole (up to kWholeText) or one piece of it, beside the row being written (up to some 512 KiB:
// a 256 KiB record whose every character is escaped), and a snapshot's own connection.
constexpr size_t kWholeText = 256 * 1024;
constexpr size_t kStoredTextMemory = 2 * 1024 * 1024;

// Takes kStoredTextMemory from `memory` (NoRoom when the budget has none), then reads the text
// `make` makes. A text that needs a snapshot and is too large to hold is read again from the
// start on a connection of its own, from a second text `make` makes.
StoredText read_stored_text(Store& store, MemoryAccount& memory,
                            const std::function<std::shared_ptr<RowText>()>& make);

// One run of rows in a text: `open`, then each row's text with `separator` between, then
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

// `head`, the sections in order, `tail`, read as read_stored_text reads (in one snapshot).
StoredText read_rows(Store& store, MemoryAccount& memory, std::string head,
                     std::vector<RowsSection> sections, std::string tail);

}  // namespace merivane::server
