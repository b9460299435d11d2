// The server's database: one writer connection (all writes serialised through it, so revision
// numbers and pull snapshots stay consistent), a small pool of reader connections (WAL lets
// them run beside the writer), and a checkpointer that copies the write-ahead log back into the
// database file on a thread of its own, so no request waits for it. A writer waits for its turn
// and for the database's own lock (another process may hold it: a backup, a VACUUM) until its
// request's deadline (util/wait_deadline.h), whatever waits before it, and then fails with
// TryLater.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "store/db.h"
#include "util/try_later.h"
#include "util/wait_deadline.h"

namespace merivane::server {

class Store {
 public:
  Store(const std::string& path, size_t readers);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Runs f(Db&) inside BEGIN IMMEDIATE ... COMMIT on the writer; rolls back on exception.
  // TryLater when the writer is not had by the request's deadline.
  template <class F>
  auto write(F&& f) -> decltype(f(std::declval<Db&>()));
  // As write(), for work a later request may do as well (a note of a device's activity): only
  // when the writer is free at once, in this process and in every other; false, with nothing
  // written, when it is not (or the memory budget has no room for the work).
  template <class F>
  bool write_unless_busy(F&& f);
  // Runs f(Db&) inside one read transaction on a pooled reader.
  template <class F>
  auto read(F&& f) -> decltype(f(std::declval<Db&>()));

  // While it lives on this thread, the next two reads of `store` on it share one read
  // transaction: a bearer route's token check and the route's own first read, which would
  // otherwise each pay for a transaction's start and end. A write on this thread ends the
  // shared transaction first (later reads must see what it wrote), and so does the scope's end;
  // a third read gets its own transaction, so no snapshot is held across a route's later work.
  class ReadsTogether {
   public:
    explicit ReadsTogether(Store& store);
    ~ReadsTogether();
    ReadsTogether(const ReadsTogether&) = delete;
    ReadsTogether& operator=(const ReadsTogether&) = delete;

   private:
    friend class Store;
    // The shared transaction's connection for the next read of `store`, or null when this
    // thread has none (no scope, another store's scope, or both reads done).
    static Db* take(Store* store);
    // After a read on the connection `take` gave: ends the transaction after the second.
    static void done(Db* db);
    static void end_for(Store* store);
    void end();

    Store& store_;
    ReadsTogether* outer_;
    Db* db_ = nullptr;
    int reads_ = 0;
    bool in_use_ = false;  // a read inside another read gets a connection of its own
  };

  // Only inside write(): a fresh revision, strictly above every earlier one and never below the
  // wall clock, so a client's `since` from an older database never hides new writes.
  int64_t next_rev();
  // Only inside write(): the instant a pull covers; later writes get larger revisions.
  int64_t pull_time();

  const std::string& path() const { return path_; }

  // From now on no write waits: those waiting give up at once (TryLater), and a write goes on
  // only where the writer is free at once, so a stop is held neither by the writers queued nor
  // by a lock another process holds.
  void stop_waiting();

 private:
  // The writer's turn, held for one write.
  struct WriterTurn {
    Store& store;
    explicit WriterTurn(Store& s) : store(s) { s.take_writer(); }
    ~WriterTurn() { store.give_writer(); }
  };
  void take_writer();
  void give_writer();
  // A pooled reader inside one read transaction for as long as it lives. It hands the connection
  // back only once the transaction is over (end_read), however the read ended: a statement still
  // running on a connection another worker then takes would meet that worker's use of it.
  class ReadLease {
   public:
    explicit ReadLease(Store& store);
    ~ReadLease();
    ReadLease(const ReadLease&) = delete;
    ReadLease& operator=(const ReadLease&) = delete;
    Db& db() { return *db_; }

   private:
    Store& store_;
    Db* db_;
  };
  Db* take_reader();
  void release_reader(Db* db);
  // Starts a read transaction on a reader just taken, giving it back when that fails.
  Db* begin_read();
  // Resets every statement left running on the reader (whatever stopped reading rows part-way:
  // a refusal thrown from a row, a failing step), ends its transaction and gives it back.
  void end_read(Db* db);
  void begin_write();
  void commit_write();
  void rollback_write();
  void checkpoint_when_due();

  std::string path_;
  std::atomic<bool> stop_waiting_{false};
  // Writers wait on `turn_cv_` for `writing_` to clear, each until its own deadline.
  std::mutex turn_mu_;
  std::condition_variable turn_cv_;
  bool writing_ = false;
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
  ReadsTogether::end_for(this);
  WriterTurn turn(*this);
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
bool Store::write_unless_busy(F&& f) {
  WaitDeadline at_once(WaitClock::now());
  try {
    write(std::forward<F>(f));
    return true;
  } catch (const TryLater&) {
    return false;
  }
}

template <class F>
auto Store::read(F&& f) -> decltype(f(std::declval<Db&>())) {
  if (Db* shared = ReadsTogether::take(this)) {
    struct Done {
      Db* db;
      ~Done() { ReadsTogether::done(db); }
    } done{shared};
    return f(*shared);
  }
  ReadLease lease(*this);
  return f(lease.db());
}

}  // namespace merivane::server
