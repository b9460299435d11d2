// The HTTP server with its connections kept by one poller thread instead of by the workers.
//
// cpp-httplib gives every connection a worker thread for as long as it lives, waits up to five
// seconds per read (renewed by every trickled byte), listens with a backlog of 5 and reads
// chunked bodies whole. Here the poller reads each request head under one deadline, and the body
// (only when its Content-Length is within the limit) under a deadline of its own; a worker gets
// the connection only once the whole request is in memory, runs the library's parsing and
// routing on it, and hands the connection back for keep-alive. Stalled, trickling and idle
// connections therefore hold no worker, and a body the routes refuse is never read.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <memory>

namespace merivane::server {

struct ConnectionLimits {
  size_t max_body = 16 * 1024 * 1024;
  size_t max_head = 64 * 1024;
  std::chrono::milliseconds head_timeout{10000};  // first byte to the blank line, all of it
  std::chrono::milliseconds body_grace{10000};    // plus the time at body_min_rate
  size_t body_min_rate = 32 * 1024;               // bytes per second
  size_t body_budget = 256 * 1024 * 1024;         // bodies being received, all connections
  // Idle kept-alive connections: the replies announce `keep_alive` (Keep-Alive: timeout=5), and
  // the server closes one only a margin later, busy or not, so a client that keeps to the
  // announced time closes first and never sends a request into the server's close. An idle
  // connection holds no worker; closing it early would free nothing but a descriptor.
  std::chrono::milliseconds keep_alive{5000};
  std::chrono::milliseconds keep_alive_margin{2000};
  std::chrono::milliseconds write_timeout{20000};   // a whole reply
  std::chrono::milliseconds drain{2000};  // reading what follows a refused body, then closing
  int workers = 0;                        // 0: fitted to the machine
  int backlog = 1024;
};

// The worker count the server uses unless told: two per core, at least 4, at most 64.
int default_worker_count();

// Non-zero while a worker runs a request the poller already refused (503: the bodies being
// received exceed the memory budget). Read by the routing layer to answer before any route.
int pending_refusal();

class ConnectionServer : public httplib::Server {
 public:
  explicit ConnectionServer(ConnectionLimits limits);
  ~ConnectionServer() override;

  // After bind_to_port / bind_to_any_port: the library listens with a tiny backlog.
  void widen_backlog();
  // After listen_after_bind returns: finishes running requests and closes every connection.
  void close_connections();

  // Counters for tests and benchmarks.
  size_t open_connections() const;

 private:
  bool process_and_close_socket(socket_t sock) override;
  void serve(struct Connection& c);

  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace merivane::server
