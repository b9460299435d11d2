// The server's database: one writer connection (all writes serialised through it, so revision
// numbers and pull snapshots stay consistent), a small pool of reader connections (WAL lets
// them run beside the writer), and a checkpointer that copies the write-ahead log back into the
// database file on a thread of its own, so no request waits for it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "store/db.h"

namespace merivane::server {

class Store {
 public:
  Store(const std::string& path, size_t readers);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Runs f(Db&) inside BEGIN IMMEDIATE ... COMMIT on the writer; rolls back on exception.
  template <class F>
  auto write(F&& f) -> decltype(f(std::declval<Db&>()));
  // Runs f(Db&) inside one read transaction on a pooled reader.
  template <class F>
  auto read(F&& f) -> decltype(f(std::declval<Db&>()));

  // Only inside write(): a fresh revision, strictly above every earlier one and never below the
  // wall clock, so a client's `since` from an older database never hides new writes.
  int64_t next_rev();
  // Only inside write(): the instant a pull covers; later writes get larger revisions.
  int64_t pull_time();

  const std::string& path() const { return path_; }

 private:
  struct Lease {
    Store* store;
    Db* db;
    ~Lease();
  };
  Lease acquire_reader();
  void begin_write();
  void commit_write();
  void rollback_write();
  void checkpoint_when_due();

  std::string path_;
  std::mutex write_mu_;
  std::unique_ptr<Db> writer_;
  int64_t clock_ = 0;
  int64_t stored_clock_ = 0;

  // Checkpoints run on `checkpointer_` when a commit leaves the log at kCheckpointPages or more.
  std::unique_ptr<Db> checkpointer_;
  std::mutex checkpoint_mu_;
  std::condition_variable checkpoint_cv_;
  bool checkpoint_due_ = false;
  bool stopping_ = false;
  std::thread checkpoint_thread_;

  // Readers wait on `pool_cv_` only when every connection is leased; a release wakes one only
  // when someone waits, since signalling a condition variable on every read made the readers
  // queue on the condition variable's own lock.
  std::mutex pool_mu_;
  std::condition_variable pool_cv_;
  std::vector<std::unique_ptr<Db>> readers_;
  std::vector<Db*> idle_;
  size_t waiting_ = 0;
};

template <class F>
auto Store::write(F&& f) -> decltype(f(std::declval<Db&>())) {
  std::lock_guard<std::mutex> lock(write_mu_);
  begin_write();
  try {
    if constexpr (std::is_void_v<decltype(f(std::declval<Db&>()))>) {
      f(*writer_);
      commit_write();
    } else {
      auto result = f(*writer_);
      commit_write();
      return result;
    }
  } catch (...) {
    rollback_write();
    throw;
  }
}

template <class F>
auto Store::read(F&& f) -> decltype(f(std::declval<Db&>())) {
  Lease lease = acquire_reader();
  // Prepared once per connection: parsing BEGIN and COMMIT again cost every read its share.
  Query(*lease.db, "BEGIN").run();
  struct End {
    Db* db;
    ~End() {
      try {
        Query(*db, "COMMIT").run();
      } catch (...) {
      }
    }
  } end{lease.db};
  return f(*lease.db);
}

}  // namespace merivane::server
