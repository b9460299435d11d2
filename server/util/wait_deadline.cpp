/*
 * Keeps each thread's deadlines as a stack: the constructor pushes one, capped by the outer one,
 * and the destructor pops it.
 */
#include "util/wait_deadline.h"

#include <algorithm>

namespace merivane::server {
namespace {
thread_local WaitDeadline* t_deadline = nullptr;
}  // namespace

WaitDeadline::WaitDeadline(WaitClock::time_point until) : until_(until), outer_(t_deadline) {
  if (outer_) until_ = std::min(until_, outer_->until_);
  t_deadline = this;
}

// Scopes must end in reverse order of their making, or t_deadline dangles.
WaitDeadline::~WaitDeadline() { t_deadline = outer_; }

void WaitDeadline::restart() {
  if (t_deadline) t_deadline->until_ = WaitClock::now() + kLockWait;
}

WaitClock::time_point WaitDeadline::current() {
  return t_deadline ? t_deadline->until_ : WaitClock::now() + kLockWait;
}

}  // namespace merivane::server
