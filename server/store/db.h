// A thin layer over one SQLite connection: cached prepared statements and typed binds.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "util/wait_deadline.h"

namespace merivane::server {

struct DbError : std::runtime_error {
  int code;
  DbError(int c, const std::string& what) : std::runtime_error(what), code(c) {}
};

// A failure of SQLite's: DbError; NoRoom (memory_account.h) when it had no room for the work
// (its heap is held from the server's budget); TryLater when the database stayed locked past
// its wait.
[[noreturn]] void raise_db_error(int rc, const std::string& what);

class Db;

// One use of a cached statement; resets it when it goes out of scope.
class Query {
 public:
  Query(Db& db, const char* sql);
  ~Query();
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  Query& bind(int i, int64_t v);
  Query& bind(int i, int v) { return bind(i, static_cast<int64_t>(v)); }
  Query& bind(int i, bool v) { return bind(i, static_cast<int64_t>(v ? 1 : 0)); }
  Query& bind(int i, std::string_view v);
  Query& bind(int i, const std::string& v) { return bind(i, std::string_view(v)); }
  Query& bind(int i, const char* v) { return bind(i, std::string_view(v)); }
  Query& bind_null(int i);
  Query& bind(int i, const std::optional<std::string>& v) {
    return v ? bind(i, std::string_view(*v)) : bind_null(i);
  }

  // True while a row is available.
  bool step();
  // Runs a statement that returns no rows.
  void run();

  int64_t i64(int col) const;
  std::string text(int col) const;
  std::string_view text_view(int col) const;
  bool is_null(int col) const;
  bool is_integer(int col) const;
  int columns() const;

 private:
  Db& db_;
  sqlite3_stmt* stmt_;
};

class Db {
 public:
  // A lock another connection holds is waited for until the waiting request's deadline
  // (util/wait_deadline.h), and not at all once `stop_waiting` is set.
  Db(const std::string& path, bool read_only,
     const std::atomic<bool>* stop_waiting = nullptr);
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  void exec(const char* sql);
  // Resets every statement still running on this connection and clears its values, so that
  // whatever stopped reading rows part-way (a refusal thrown from a row, a failing step) leaves
  // nothing running behind it: a read transaction ends only once its statements are reset.
  void reset_statements();
  int64_t changes() const { return sqlite3_changes64(conn_); }
  sqlite3* handle() { return conn_; }
  [[noreturn]] void fail(int rc, const char* what);

 private:
  friend class Query;
  sqlite3_stmt* statement(const char* sql);
  static int wait_for_lock(void* db, int waits);
  sqlite3* conn_ = nullptr;
  const std::atomic<bool>* stop_waiting_;
  WaitClock::time_point wait_until_{};  // of the lock being waited for
  std::map<std::string, sqlite3_stmt*, std::less<>> cache_;
};

}  // namespace merivane::server
