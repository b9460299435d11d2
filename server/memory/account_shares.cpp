#include "memory/account_shares.h"

#include <functional>

namespace merivane::server {

AccountShares::Stripe& AccountShares::stripe_of(const std::string& key) {
  return stripes_[std::hash<std::string>{}(key) % stripes_.size()];
}

AccountShares::Slot* AccountShares::join(const std::string& key) {
  Stripe& stripe = stripe_of(key);
  std::lock_guard<std::mutex> lock(stripe.mu);
  // A map's elements stay where they are while others come and go.
  Slot& slot = stripe.slots[key];
  ++slot.requests;
  return &slot;
}

void AccountShares::leave(const std::string& key, Slot* slot) {
  Stripe& stripe = stripe_of(key);
  std::lock_guard<std::mutex> lock(stripe.mu);
  // Every request gave back what it counted before it left: the last one leaves nothing.
  if (--slot->requests == 0) stripe.slots.erase(key);
}

bool AccountShares::take(Slot& slot, size_t bytes, size_t share) const {
  if (share == 0) share = share_;
  size_t now = slot.held.load(std::memory_order_relaxed);
  do {
    if (now > share || bytes > share - now) return false;
  } while (!slot.held.compare_exchange_weak(now, now + bytes, std::memory_order_relaxed));
  return true;
}

}  // namespace merivane::server
