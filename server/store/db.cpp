#include "store/db.h"

#include <algorithm>
#include <iterator>
#include <thread>

#include "memory/memory_account.h"
#include "store/sqlite_heap.h"
#include "util/try_later.h"

namespace merivane::server {

namespace {

// SQLite counts every allocation it makes in global statistics kept under one process-wide
// mutex, so concurrent readers queued on it for each row and statement they touched. Nothing
// here reads those statistics or sets a heap limit. Must happen before SQLite initialises;
// later it is refused (harmlessly) and the counting stays on.
void stop_counting_allocations() {
  static const int once = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  (void)once;
}

}  // namespace

Db::Db(const std::string& path, bool read_only, const std::atomic<bool>* stop_waiting)
    : stop_waiting_(stop_waiting) {
  count_sqlite_heap();
  stop_counting_allocations();
  int flags = read_only ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  flags |= SQLITE_OPEN_NOMUTEX;  // each connection is used by one thread at a time
  int rc = sqlite3_open_v2(path.c_str(), &conn_, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = conn_ ? sqlite3_errmsg(conn_) : "out of memory";
    sqlite3_close(conn_);
    conn_ = nullptr;
    raise_db_error(rc, "cannot open database " + path + ": " + msg);
  }
  // Another process (a backup, a test reading the file) may hold a lock for a while.
  sqlite3_busy_handler(conn_, &Db::wait_for_lock, this);
  exec("PRAGMA foreign_keys = ON");
}

Db::~Db() {
  for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
  sqlite3_close(conn_);
}

int Db::wait_for_lock(void* self, int waits) {
  Db& db = *static_cast<Db*>(self);
  // The deadline is that of the request waiting; work of the server's own gets its own 5 s.
  if (waits == 0) db.wait_until_ = WaitDeadline::current();
  if (db.stop_waiting_ && db.stop_waiting_->load(std::memory_order_relaxed)) return 0;
  const WaitClock::time_point now = WaitClock::now();
  if (now >= db.wait_until_) return 0;
  // As SQLite's own busy timeout: short sleeps first, then 100 ms at most, so that a lock given
  // up (or a stop) is seen soon.
  static constexpr int kSleepMs[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
  const int step = kSleepMs[std::min<size_t>(static_cast<size_t>(waits), std::size(kSleepMs) - 1)];
  std::this_thread::sleep_for(
      std::min<WaitClock::duration>(std::chrono::milliseconds(step), db.wait_until_ - now));
  return 1;
}

void Db::exec(const char* sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(conn_, sql, nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    raise_db_error(rc, msg + " in: " + sql);
  }
}

void Db::reset_statements() {
  for (sqlite3_stmt* s = sqlite3_next_stmt(conn_, nullptr); s; s = sqlite3_next_stmt(conn_, s)) {
    if (sqlite3_stmt_busy(s)) {
      sqlite3_reset(s);
      sqlite3_clear_bindings(s);
    }
  }
}

void Db::fail(int rc, const char* what) {
  raise_db_error(rc, std::string(what) + ": " + sqlite3_errmsg(conn_));
}

void raise_db_error(int rc, const std::string& what) {
  if ((rc & 0xff) == SQLITE_NOMEM) throw NoRoom(what);
  if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) throw TryLater(what);
  throw DbError(rc, what);
}

sqlite3_stmt* Db::statement(const char* sql) {
  auto it = cache_.find(std::string_view(sql));
  if (it != cache_.end()) return it->second;
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(conn_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) fail(rc, sql);
  cache_.emplace(sql, stmt);
  return stmt;
}

Query::Query(Db& db, const char* sql) : db_(db), stmt_(db.statement(sql)) {}

Query::~Query() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

Query& Query::bind(int i, int64_t v) {
  int rc = sqlite3_bind_int64(stmt_, i, v);
  if (rc != SQLITE_OK) db_.fail(rc, "bind");
  return *this;
}

Query& Query::bind(int i, std::string_view v) {
  int rc = sqlite3_bind_text64(stmt_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) db_.fail(rc, "bind");
  return *this;
}

Query& Query::bind_null(int i) {
  int rc = sqlite3_bind_null(stmt_, i);
  if (rc != SQLITE_OK) db_.fail(rc, "bind");
  return *this;
}

bool Query::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  db_.fail(rc, sqlite3_sql(stmt_));
}

void Query::run() {
  while (step()) {
  }
  // Leaves the statement ready for the next use of the same text.
  sqlite3_reset(stmt_);
}

int64_t Query::i64(int col) const { return sqlite3_column_int64(stmt_, col); }

std::string Query::text(int col) const { return std::string(text_view(col)); }

std::string_view Query::text_view(int col) const {
  const unsigned char* p = sqlite3_column_text(stmt_, col);
  if (!p) {
    // A value SQLite had no room to bring in is not an empty one.
    if (sqlite3_errcode(db_.handle()) == SQLITE_NOMEM) db_.fail(SQLITE_NOMEM, "column");
    return {};
  }
  return std::string_view(reinterpret_cast<const char*>(p),
                          static_cast<size_t>(sqlite3_column_bytes(stmt_, col)));
}

bool Query::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

bool Query::is_integer(int col) const {
  return sqlite3_column_type(stmt_, col) == SQLITE_INTEGER;
}

int Query::columns() const { return sqlite3_column_count(stmt_); }

}  // namespace merivane::server
