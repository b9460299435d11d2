// Sliding-window counters kept in memory (per client address), for cheap abuse limits.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace merivane::server {

class RateLimiter {
 public:
  RateLimiter(int limit, int64_t window_ms) : limit_(limit), window_ms_(window_ms) {}

  // Counts one event for `key` and says whether it is within the limit.
  bool allow(const std::string& key, int64_t now);

 private:
  int limit_;
  int64_t window_ms_;
  std::mutex mu_;
  std::unordered_map<std::string, std::deque<int64_t>> events_;
  int64_t last_sweep_ = 0;
};

}  // namespace merivane::server
