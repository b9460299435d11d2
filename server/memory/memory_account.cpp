#include "memory/memory_account.h"

#include <algorithm>

namespace merivane::server {

namespace {

// Given back since the heap was last handed back, this much makes a burst's end: enough that
// handing pages back is worth a walk over the heap, and small enough that it follows any burst
// (a few hundred stalled heads, two pushes, a weekly summary over large records).
constexpr size_t kBurst = 8 * 1024 * 1024;

}  // namespace

size_t MemoryBudget::requests_held() const {
  size_t held = held_.load(std::memory_order_relaxed);
  size_t beside = beside_.load(std::memory_order_relaxed);
  return held > beside ? held - beside : 0;
}

bool MemoryBudget::take(size_t bytes, bool shared) {
  // The open part is kept from what requests in shares hold; what is held beside the requests
  // (SQLite's heap, its reader caches above all) comes out of the whole budget alone, so that
  // one account at its share still leaves room for the others.
  if (shared) {
    size_t requests = requests_held();
    if (requests > shared_limit_ || bytes > shared_limit_ - requests) return false;
  }
  size_t now = held_.load(std::memory_order_relaxed);
  do {
    if (now > limit_ || bytes > limit_ - now) return false;
  } while (!held_.compare_exchange_weak(now, now + bytes, std::memory_order_relaxed));
  return true;
}

bool MemoryBudget::take_beyond(size_t bytes, size_t reserve) {
  const size_t limit = limit_ + reserve;
  size_t now = held_.load(std::memory_order_relaxed);
  do {
    if (now > limit || bytes > limit - now) return false;
  } while (!held_.compare_exchange_weak(now, now + bytes, std::memory_order_relaxed));
  beside_.fetch_add(bytes, std::memory_order_relaxed);
  return true;
}

void MemoryBudget::give(size_t bytes) {
  held_.fetch_sub(bytes, std::memory_order_relaxed);
  given_.fetch_add(bytes, std::memory_order_relaxed);
}

bool MemoryBudget::burst_ended() {
  if (given_.load(std::memory_order_relaxed) < kBurst) return false;
  // One caller wins: the others find the count already started again.
  return given_.exchange(0, std::memory_order_relaxed) >= kBurst;
}

bool MemoryAccount::take(size_t bytes) {
  if (bytes == 0) return true;
  if (share_ != nullptr && !budget_->shares_.take(*share_, bytes, share_limit_)) return false;
  if (budget_ != nullptr && !budget_->take(bytes, share_ != nullptr)) {
    if (share_ != nullptr) AccountShares::give(*share_, bytes);
    return false;
  }
  held_ += bytes;
  if (share_ != nullptr) shared_ += bytes;
  return true;
}

void MemoryAccount::add(size_t bytes) {
  if (budget_ != nullptr) budget_->held_.fetch_add(bytes, std::memory_order_relaxed);
  held_ += bytes;
  if (share_ != nullptr) {
    AccountShares::add(*share_, bytes);
    shared_ += bytes;
  }
}

void MemoryAccount::give(size_t bytes) {
  if (bytes > held_) bytes = held_;
  if (bytes == 0) return;
  if (budget_ != nullptr) budget_->give(bytes);
  held_ -= bytes;
  if (share_ != nullptr) {
    size_t from_share = std::min(bytes, shared_);
    AccountShares::give(*share_, from_share);
    shared_ -= from_share;
  }
}

bool MemoryAccount::share_as(const std::string& key, size_t share) {
  if (budget_ == nullptr || share_ != nullptr) return true;
  // What it holds already is in the budget: counted in a share, it must also leave the open part
  // to the others.
  if (budget_->requests_held() > budget_->shared_limit_) return false;
  AccountShares& shares = budget_->shares_;
  AccountShares::Slot* slot = shares.join(key);
  if (!shares.take(*slot, held_, share)) {
    shares.leave(key, slot);
    return false;
  }
  user_ = key;
  share_ = slot;
  share_limit_ = share;
  shared_ = held_;
  return true;
}

void MemoryAccount::end_share() {
  if (share_ == nullptr) return;
  AccountShares::give(*share_, shared_);
  budget_->shares_.leave(user_, share_);
  share_ = nullptr;
  share_limit_ = 0;
  shared_ = 0;
  user_.clear();
}

}  // namespace merivane::server
