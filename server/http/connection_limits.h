// The bounds the connection layer holds every client to, whatever it sends or fails to send.
#pragma once

#include <chrono>
#include <cstddef>

namespace merivane::server {

struct ConnectionLimits {
  size_t max_body = 16 * 1024 * 1024;  // the largest of any route; each takes its own (Api::route)
  size_t max_head = 64 * 1024;
  // The longest request line (RFC 9112 §3 asks for at least 8000 octets); longer gets 414.
  size_t max_request_line = 8192;
  // Field lines in one head, as common servers allow; more gets 431. Each one read is kept,
  // and costs some 64 bytes however short it is.
  size_t max_fields = 100;
  // The largest body read for a client without a valid token (its head's Authorization): a body
  // over it, for a route that takes one that large only from a signed-in client, is refused 401
  // (403 for a disabled account) from the head, unread. So anonymous clients hold a few KiB each.
  size_t anonymous_body = 4 * 1024;
  std::chrono::milliseconds head_timeout{10000};  // first byte to the blank line, all of it
  // A body is held to a rate: after the grace period, every window must bring at least
  // body_min_rate's worth of bytes (or the rest of the body), or the connection is closed.
  std::chrono::milliseconds body_grace{10000};
  std::chrono::milliseconds body_window{4000};
  size_t body_min_rate = 32 * 1024;  // bytes per second
  // Memory requests hold, all connections together (memory_account.h): heads and bodies as they
  // arrive, counted by what their buffers take as bytes are read, never as announced (a request
  // whose bytes find no room is answered 503 and its connection closed), the fields read from
  // heads; and while a request is served, the copy of its body its route reads and what its route
  // takes (Call::memory).
  size_t buffer_budget = 256 * 1024 * 1024;
  // Idle kept-alive connections: the replies announce `keep_alive` (Keep-Alive: timeout=5), and
  // the server closes one only a margin later, busy or not, so a client that keeps to the
  // announced time closes first and never sends a request into the server's close. An idle
  // connection holds no worker; closing it early would free nothing but a descriptor.
  std::chrono::milliseconds keep_alive{5000};
  std::chrono::milliseconds keep_alive_margin{2000};
  std::chrono::milliseconds write_timeout{20000};   // a whole reply
  // Reading what follows a refused reply before closing: until the client has been quiet this
  // long, and never longer than drain_limit in all.
  std::chrono::milliseconds drain{2000};
  std::chrono::milliseconds drain_limit{30000};
  int workers = 0;                        // 0: fitted to the machine
  int backlog = 1024;
};

}  // namespace merivane::server
