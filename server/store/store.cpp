#include "store/store.h"

#include <algorithm>
#include <stdexcept>

#include "store/migrations.h"
#include "util/text.h"

namespace merivane::server {
namespace {

// SQLite's own threshold for its automatic checkpoint, which this replaces.
constexpr int kCheckpointPages = 1000;

// The database pages all readers together keep between reads, in KiB: each keeps its share, and
// SQLite's default (2,000 KiB) at most. A reader keeps what its reads brought in for as long as
// it lives, so without this share 64 readers would keep some 128 MiB after large reads.
constexpr int kReaderCachesKiB = 32 * 1024;
constexpr int kReaderCacheMaxKiB = 2000;

// The write-ahead log left on disk once a checkpoint has copied it all back: a log grown large
// (a reader's long snapshot kept the checkpoints from finishing) is cut back to this the next
// time it starts over, instead of keeping its largest size for as long as the server runs.
constexpr int64_t kLogKeptBytes = 16 * 1024 * 1024;

// A database SQLite opens but cannot write (the file, or the log and shared-memory files beside
// it, read-only to this user; its folder closed to new files) would serve reads and fail every
// write with a 500: such a start is refused, saying why. A lock another process holds says
// nothing either way, and is left to the requests.
void require_writable(Db& db, const std::string& path) {
  try {
    // A write of what is there already, never committed: the lock alone would be granted.
    Query version(db, "PRAGMA user_version");
    const std::string same =
        "PRAGMA user_version = " + std::to_string(version.step() ? version.i64(0) : 0);
    version.run();
    db.exec("BEGIN IMMEDIATE");
    struct Undo {
      Db& db;
      ~Undo() {
        try {
          db.exec("ROLLBACK");
        } catch (...) {
        }
      }
    } undo{db};
    db.exec(same.c_str());
  } catch (const DbError& e) {
    throw std::runtime_error("cannot write the database " + path + ": " +
                             sqlite3_errstr(e.code) + ". This user must be able to write it, " +
                             "the files " + path + "-wal and " + path + "-shm beside it, and " +
                             "their folder.");
  } catch (const TryLater&) {
  }
}

}  // namespace

Store::Store(const std::string& path, size_t readers) : path_(path) {
  writer_ = std::make_unique<Db>(path, false, &stop_waiting_);
  require_writable(*writer_, path);
  writer_->exec("PRAGMA journal_mode = WAL");
  writer_->exec(("PRAGMA journal_size_limit = " + std::to_string(kLogKeptBytes)).c_str());
  // A commit is consistent at once and durable once a checkpoint has synced the log (WAL with
  // NORMAL); the checkpoint syncs it whichever connection runs it.
  writer_->exec("PRAGMA synchronous = NORMAL");
  migrate(*writer_);
  {
    Query q(*writer_, "SELECT value FROM meta WHERE key = 'clock'");
    if (q.step()) clock_ = std::stoll(q.text(0));
    stored_clock_ = clock_;
  }
  const size_t count = std::max<size_t>(readers, 1);
  const std::string cache_size =
      "PRAGMA cache_size = -" +
      std::to_string(std::min<size_t>(kReaderCacheMaxKiB, kReaderCachesKiB / count));
  for (size_t i = 0; i < count; ++i) {
    readers_.push_back(std::make_unique<Db>(path, true, &stop_waiting_));
    readers_.back()->exec(cache_size.c_str());
    idle_.push_back(readers_.back().get());
  }
  // The automatic checkpoint would run inside the commit that crosses the threshold, so the
  // request behind that commit would wait for the whole copy and its sync. Setting a hook turns
  // it off; the hook only wakes the checkpointer.
  checkpointer_ = std::make_unique<Db>(path, false, &stop_waiting_);
  checkpointer_->exec("PRAGMA synchronous = NORMAL");
  sqlite3_wal_hook(
      writer_->handle(),
      [](void* store, sqlite3*, const char*, int pages) {
        if (pages >= kCheckpointPages) {
          auto* self = static_cast<Store*>(store);
          std::lock_guard<std::mutex> lock(self->checkpoint_mu_);
          self->checkpoint_due_ = true;
          self->checkpoint_cv_.notify_one();
        }
        return SQLITE_OK;
      },
      this);
  checkpoint_thread_ = std::thread([this] { checkpoint_when_due(); });
}

Store::~Store() {
  {
    std::lock_guard<std::mutex> lock(checkpoint_mu_);
    stopping_ = true;
  }
  checkpoint_cv_.notify_one();
  checkpoint_thread_.join();
}

void Store::checkpoint_when_due() {
  std::unique_lock<std::mutex> lock(checkpoint_mu_);
  for (;;) {
    checkpoint_cv_.wait(lock, [&] { return checkpoint_due_ || stopping_; });
    if (stopping_) return;
    checkpoint_due_ = false;
    lock.unlock();
    // As the automatic one: copies what no reader still needs, never waits for a lock. A
    // checkpoint that cannot finish leaves the rest to the next.
    sqlite3_wal_checkpoint_v2(checkpointer_->handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE,
                              nullptr, nullptr);
    lock.lock();
  }
}

void Store::release_reader(Db* db) {
  bool someone_waits;
  {
    std::lock_guard<std::mutex> lock(pool_mu_);
    idle_.push_back(db);
    someone_waits = waiting_ > 0;
  }
  if (someone_waits) pool_cv_.notify_one();
}

Db* Store::begin_read() {
  Db* db = take_reader();
  try {
    // Prepared once per connection: parsing BEGIN and COMMIT again cost every read its share.
    Query(*db, "BEGIN").run();
  } catch (...) {
    release_reader(db);
    throw;
  }
  return db;
}

void Store::end_read(Db* db) {
  db->reset_statements();
  try {
    Query(*db, "COMMIT").run();
  } catch (...) {
  }
  release_reader(db);
}

Store::ReadLease::ReadLease(Store& store) : store_(store), db_(store.begin_read()) {}

Store::ReadLease::~ReadLease() { store_.end_read(db_); }

Db* Store::take_reader() {
  std::unique_lock<std::mutex> lock(pool_mu_);
  if (idle_.empty()) {
    ++waiting_;
    pool_cv_.wait(lock, [&] { return !idle_.empty(); });
    --waiting_;
  }
  Db* db = idle_.back();
  idle_.pop_back();
  return db;
}

namespace {
thread_local Store::ReadsTogether* t_reads_together = nullptr;
}  // namespace

Store::ReadsTogether::ReadsTogether(Store& store) : store_(store), outer_(t_reads_together) {
  t_reads_together = this;
}

Store::ReadsTogether::~ReadsTogether() {
  end();
  t_reads_together = outer_;
}

Db* Store::ReadsTogether::take(Store* store) {
  ReadsTogether* scope = t_reads_together;
  if (!scope || &scope->store_ != store || scope->reads_ >= 2 || scope->in_use_) return nullptr;
  if (!scope->db_) scope->db_ = store->begin_read();
  ++scope->reads_;
  scope->in_use_ = true;
  return scope->db_;
}

void Store::ReadsTogether::done(Db* db) {
  ReadsTogether* scope = t_reads_together;
  if (!scope || scope->db_ != db) return;
  // The next read in the transaction finds nothing of this one running, as a read of its own
  // would.
  db->reset_statements();
  scope->in_use_ = false;
  if (scope->reads_ >= 2) scope->end();
}

void Store::ReadsTogether::end_for(Store* store) {
  ReadsTogether* scope = t_reads_together;
  // A write inside a read keeps that read's snapshot, as a read of its own would.
  if (scope && &scope->store_ == store && !scope->in_use_) scope->end();
}

void Store::ReadsTogether::end() {
  if (!db_) return;
  store_.end_read(db_);
  db_ = nullptr;
}

void Store::stop_waiting() {
  {
    std::lock_guard<std::mutex> lock(turn_mu_);
    stop_waiting_ = true;
  }
  turn_cv_.notify_all();
}

void Store::take_writer() {
  const WaitClock::time_point until = WaitDeadline::current();
  std::unique_lock<std::mutex> lock(turn_mu_);
  turn_cv_.wait_until(lock, until, [&] { return !writing_ || stop_waiting_; });
  if (writing_) throw TryLater("the database's writer stayed busy past the wait");
  writing_ = true;
}

void Store::give_writer() {
  {
    std::lock_guard<std::mutex> lock(turn_mu_);
    writing_ = false;
  }
  turn_cv_.notify_one();
}

void Store::begin_write() { writer_->exec("BEGIN IMMEDIATE"); }

void Store::commit_write() {
  if (clock_ != stored_clock_) {
    Query q(*writer_,
            "INSERT INTO meta (key, value) VALUES ('clock', ?1) "
            "ON CONFLICT (key) DO UPDATE SET value = excluded.value");
    q.bind(1, std::to_string(clock_)).run();
  }
  writer_->exec("COMMIT");
  stored_clock_ = clock_;
}

void Store::rollback_write() {
  // As a reader goes back to the pool (end_read): nothing the failed write left running is
  // found by the next one.
  writer_->reset_statements();
  try {
    writer_->exec("ROLLBACK");
  } catch (...) {
  }
  // The in-memory clock may stay ahead of the stored one: revisions only need to grow.
}

int64_t Store::next_rev() {
  clock_ = std::max(now_ms(), clock_ + 1);
  return clock_;
}

int64_t Store::pull_time() {
  clock_ = std::max(now_ms(), clock_);
  return clock_;
}

}  // namespace merivane::server
