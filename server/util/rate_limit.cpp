/*
 * Keeps a queue of event times for each key, oldest first, and a mutex guards them all.
 */
#include "util/rate_limit.h"

namespace merivane::server {

bool RateLimiter::allow(const std::string& key, int64_t now) {
  std::lock_guard<std::mutex> lock(mu_);
  if (now - last_sweep_ > window_ms_) {
    // Forget idle addresses so the map cannot grow without bound.
    for (auto it = events_.begin(); it != events_.end();) {
      if (it->second.empty() || it->second.back() <= now - window_ms_)
        it = events_.erase(it);
      else
        ++it;
    }
    last_sweep_ = now;
  }
  auto& q = events_[key];
  while (!q.empty() && q.front() <= now - window_ms_) q.pop_front();
  // A refused event is not recorded, so retrying while over the limit does not lengthen the wait.
  if (static_cast<int>(q.size()) >= limit_) return false;
  q.push_back(now);
  return true;
}

}  // namespace merivane::server
