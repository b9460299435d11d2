#include "store/store.h"

#include <algorithm>

#include "store/migrations.h"
#include "util/text.h"

namespace merivane::server {

Store::Store(const std::string& path, size_t readers) : path_(path) {
  writer_ = std::make_unique<Db>(path, false);
  writer_->exec("PRAGMA journal_mode = WAL");
  writer_->exec("PRAGMA synchronous = NORMAL");
  migrate(*writer_);
  {
    Query q(*writer_, "SELECT value FROM meta WHERE key = 'clock'");
    if (q.step()) clock_ = std::stoll(q.text(0));
    stored_clock_ = clock_;
  }
  for (size_t i = 0; i < std::max<size_t>(readers, 1); ++i) {
    readers_.push_back(std::make_unique<Db>(path, true));
    idle_.push_back(readers_.back().get());
  }
}

Store::Lease::~Lease() {
  {
    std::lock_guard<std::mutex> lock(store->pool_mu_);
    store->idle_.push_back(db);
  }
  store->pool_cv_.notify_one();
}

Store::Lease Store::acquire_reader() {
  std::unique_lock<std::mutex> lock(pool_mu_);
  pool_cv_.wait(lock, [&] { return !idle_.empty(); });
  Db* db = idle_.back();
  idle_.pop_back();
  return Lease{this, db};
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
