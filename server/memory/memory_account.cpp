#include "memory/memory_account.h"

namespace merivane::server {

namespace {

// Given back since the heap was last handed back, this much makes a burst's end: enough that
// handing pages back is worth a walk over the heap, and small enough that it follows any burst
// (a few hundred stalled heads, two pushes, a weekly summary over large records).
constexpr size_t kBurst = 8 * 1024 * 1024;

}  // namespace

bool MemoryBudget::take(size_t bytes) {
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
  if (budget_ != nullptr && !budget_->take(bytes)) return false;
  held_ += bytes;
  return true;
}

void MemoryAccount::give(size_t bytes) {
  if (bytes > held_) bytes = held_;
  if (bytes == 0) return;
  if (budget_ != nullptr) budget_->give(bytes);
  held_ -= bytes;
}

}  // namespace merivane::server
