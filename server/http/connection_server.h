// The HTTP server with its connections waiting in one epoll set instead of each on a thread.
//
// cpp-httplib gives every connection a worker thread for as long as it lives, waits up to five
// seconds per read (renewed by every trickled byte), listens with a backlog of 5 and reads
// chunked bodies whole. Here every worker waits on the epoll set, which hands each readiness to
// one of them; the worker reads what is there, and only once the whole request is in memory runs
// the library's routing on it, then arms the connection again for keep-alive. A request head
// has one deadline, its body (only when its Content-Length is within the limit) a minimum rate.
// Stalled, trickling and idle connections therefore hold no worker, a body the routes refuse is
// never read, and one they do not read is passed over.
#pragma once

#include <httplib.h>

#include <cstddef>
#include <memory>

#include "http/connection_limits.h"
#include "http/memory_account.h"
#include "http/request_reading.h"

namespace merivane::server {

// The worker count the server uses unless told: two per core, at least 4, at most 64.
int default_worker_count();

class ConnectionServer : public httplib::Server {
 public:
  explicit ConnectionServer(ConnectionLimits limits);
  ~ConnectionServer() override;

  // After bind_to_port / bind_to_any_port: the library listens with a tiny backlog.
  void widen_backlog();
  // After listen_after_bind returns: finishes running requests and closes every connection.
  void close_connections();

  // Before listening: how a head's token is checked before a body over
  // ConnectionLimits::anonymous_body is read (request_reading.h).
  void check_logins_with(LoginCheck check);

  // What the connection layer knows of the request `req` being served (the one the library
  // routes, made by fill_request): the status it was refused with before any route (0 when it
  // was not; request_head.h), and the account its memory is charged to. nullptr for a request
  // this server is not serving.
  int refusal_of(const httplib::Request& req) const;
  MemoryAccount* memory_of(const httplib::Request& req) const;

  const ConnectionLimits& limits() const;
  // Counters for tests and benchmarks.
  size_t open_connections() const;

 private:
  bool process_and_close_socket(socket_t sock) override;
  // Runs on the worker that took the connection's readiness: reads, serves what is complete,
  // and arms the connection again or closes it.
  void handle(struct Connection& c);
  void serve(struct Connection& c);

  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace merivane::server
