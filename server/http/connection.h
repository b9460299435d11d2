// One client connection and the request it is assembling.
//
// Ownership: the worker that took the connection's readiness from the epoll set (which reports
// it once per arming) holds it until it arms it again or closes it; while it waits for bytes
// nobody does. `expires` passes it on: arming stores it (release) after every other field was
// written, and the worker taking the readiness exchanges it (acquire) before reading any, so
// the hand-over through the epoll set is one a race detector sees too. The sweeper reads only
// `expires` and the descriptor.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>

#include "http/outgoing_reply.h"
#include "http/request_head.h"
#include "memory/memory_account.h"

namespace merivane::server {

using Clock = std::chrono::steady_clock;

struct Connection {
  explicit Connection(MemoryBudget& budget) : memory(budget) {}

  enum class Phase { Head, Body, Drain };
  int fd = -1;
  std::string remote_ip, local_ip;
  int remote_port = 0, local_port = 0;
  std::string buf;  // received, not yet consumed
  Phase phase = Phase::Head;
  size_t scanned = 0;      // how far the head terminator search got
  size_t bare_lf = std::string::npos;  // the first LF without a CR before it in the head so far
  RequestHead request;     // the reading of the head being served (request_head.h)
  size_t head_len = 0;     // the head as received, in buf
  size_t request_len = 0;  // head plus the body served with it, in buf
  // What the request on this connection holds (memory_account.h): its part of the buffer, the
  // fields read from its head, and while it is served, the copy of its body the route reads and
  // whatever its route takes. Between requests only the buffer.
  MemoryAccount memory;
  MemoryCharge buffer{memory};  // what buf takes from the allocator
  MemoryCharge fields{memory};  // what the reading of the head (request) takes
  bool out_of_room = false;  // the buffer budget had no room for the bytes waiting
  bool close_after = false;
  // The reply being sent, kept here between turns while the client is slow to take it; what it
  // holds stays charged to `memory` until it is out. The whole of it must go by write_deadline.
  OutgoingReply reply;
  Clock::time_point write_deadline{};
  bool peer_closed = false;  // the client sent all it will send; replies may still go out
  bool reset = false;        // the client is gone: nothing more can be sent or served
  bool watched = false;            // in the epoll set
  Clock::time_point deadline{};    // for a partial head, a body, a drain
  Clock::time_point body_start{};  // when the head before the body was read
  // Until when the request being served may wait for the database's write lock (a token check
  // from its head, then its route): kLockWait from when the server had its head, and again from
  // when it had its body, where that came later (util/wait_deadline.h).
  Clock::time_point waits_until{};
  size_t window_from = 0;          // buf's size when the body's current rate window began
  Clock::time_point idle_since{};  // when the buffer emptied with no request under way
  Clock::time_point drain_end{};   // the latest a drain may go on, however the client sends
  // When the sweeper may end the connection, as steady-clock ticks; kHeld while a worker holds
  // it, kSwept once the sweeper has claimed it (no request is run on it after that).
  static constexpr int64_t kHeld = std::numeric_limits<int64_t>::max();
  static constexpr int64_t kSwept = std::numeric_limits<int64_t>::min();
  std::atomic<int64_t> expires{kHeld};
  // Whether the connection waits for its socket to take more of a reply (else for bytes):
  // stored before `expires`, read by the sweeper after it.
  std::atomic<bool> sending{false};
  // Held by the arming call until epoll_ctl returns. Another worker may take the connection
  // before that, and closes the descriptor only once the call that still names it is over.
  std::mutex arming;

  bool idle() const { return phase == Phase::Head && buf.empty(); }
};

}  // namespace merivane::server
