// SQLite's own heap (its page caches, statements, and the working memory of what it runs on a
// request's behalf: picking fields out of records with its JSON functions, matching them,
// sorting found rows) held from the server's memory budget, so that what the database takes
// for a record-sized query is seen beside what requests hold.
//
// Every allocation SQLite makes is taken from the budget as it is made and given back as it is
// freed. SQLite may go a reserve past the budget's limit, which requests never may: when
// requests fill the budget, the reads and writes under way still find room. Past that an
// allocation fails: SQLite reports SQLITE_NOMEM, which the request is answered as 503.
#pragma once

#include <cstddef>

#include "memory/memory_account.h"

namespace merivane::server {

// How far past the budget's limit SQLite may go.
constexpr size_t kSqliteHeapReserve = 24 * 1024 * 1024;

// Routes SQLite's allocations through the counting ones; must run before SQLite initialises
// (the first connection opened), and does nothing after.
void count_sqlite_heap();

// While it lives, SQLite's heap is held from `budget` (what it holds already taken at once).
// Made and ended while no connection is in use: before the server's workers start, after they
// stopped.
class SqliteHeapInBudget {
 public:
  explicit SqliteHeapInBudget(MemoryBudget& budget);
  ~SqliteHeapInBudget();
  SqliteHeapInBudget(const SqliteHeapInBudget&) = delete;
  SqliteHeapInBudget& operator=(const SqliteHeapInBudget&) = delete;
};

}  // namespace merivane::server
