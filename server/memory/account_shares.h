// What each account's requests hold of the memory budget together, so that one account opening
// many connections (many pulls it never reads, say) cannot take the memory every other user
// needs: past its share, its next request is refused 503 while others are served. A share is
// found by a key: an account's id, or another that a route counts its requests under (a calendar
// feed's link, whose share is small).
//
// A request joins its share once its token is checked (MemoryAccount::share_as) and leaves it
// when its reply is out. The counts are atomics in slots found by the key, in stripes of their
// own, so a request takes one stripe's lock once, and nothing process-wide.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace merivane::server {

class AccountShares {
 public:
  // One account's count, alive while a request of it is counted.
  struct Slot {
    std::atomic<size_t> held{0};
    size_t requests = 0;  // under the stripe's lock
  };

  explicit AccountShares(size_t share) : share_(share) {}
  AccountShares(const AccountShares&) = delete;
  AccountShares& operator=(const AccountShares&) = delete;

  size_t share() const { return share_; }

  // The count of the requests under `key`, joined by one more; leave() when that request is over.
  Slot* join(const std::string& key);
  void leave(const std::string& key, Slot* slot);

  // Takes `bytes` into the slot: false, and nothing taken, past `share` (share() unless told).
  [[nodiscard]] bool take(Slot& slot, size_t bytes, size_t share = 0) const;
  // Counts `bytes` whatever the slot holds: what a request held before it was known whose it is.
  static void add(Slot& slot, size_t bytes) { slot.held.fetch_add(bytes, std::memory_order_relaxed); }
  static void give(Slot& slot, size_t bytes) { slot.held.fetch_sub(bytes, std::memory_order_relaxed); }

 private:
  struct Stripe {
    std::mutex mu;
    std::unordered_map<std::string, Slot> slots;
  };
  Stripe& stripe_of(const std::string& key);

  const size_t share_;
  std::array<Stripe, 64> stripes_;
};

}  // namespace merivane::server
