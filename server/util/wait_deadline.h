// How long a request may wait for the database's write lock: until a deadline fixed when the
// request arrived, the same for every wait it meets, so that the writers queued before it take
// nothing from its time and it is answered (503 at worst) within the page's 10 s. Set by the
// connection that serves the request; read by the store, which knows nothing of requests.
#pragma once

#include <chrono>

namespace merivane::server {

using WaitClock = std::chrono::steady_clock;

// The longest a request waits for the write lock, from its arrival.
constexpr std::chrono::milliseconds kLockWait{5000};

// While it lives on its thread, waits for a lock end at `until` (or at an outer scope's
// deadline, when that is earlier).
class WaitDeadline {
 public:
  explicit WaitDeadline(WaitClock::time_point until);
  ~WaitDeadline();
  WaitDeadline(const WaitDeadline&) = delete;
  WaitDeadline& operator=(const WaitDeadline&) = delete;

  // This thread's deadline; outside any scope (work of the server's own), kLockWait from now.
  static WaitClock::time_point current();
  // Moves this thread's innermost deadline to kLockWait from now: for a request a test held at a
  // pause point (util/pause_point.h), whose time held is the test's, not the request's.
  static void restart();

 private:
  WaitClock::time_point until_;
  WaitDeadline* outer_;
};

}  // namespace merivane::server
