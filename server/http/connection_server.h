// The HTTP server with its connections waiting in one epoll set instead of each on a thread.
//
// Every worker waits on the epoll set, which hands each readiness to one of them; the worker
// reads what is there, and only once the whole request is in memory runs the server's routing on
// it (route_with), writes the reply's head (reply_head.h) and arms the connection again for
// keep-alive. A request head has one deadline, its body (only when its Content-Length is within
// the limit) a minimum rate. Stalled, trickling and idle connections therefore hold no worker, a body the
// routes refuse is never read, and one they do not read is passed over. Replies are sent the
// same way (outgoing_reply.h): as much as the socket takes, and the rest waits on the connection
// for it to take more, holding no worker, so a slow reader costs its socket and what its reply
// holds, never a worker; a fast one gets a piece per turn and then goes behind the others. The
// whole reply must be taken within the write timeout. A connection with more requests buffered
// after a reply goes back behind every other one waiting, so pipelining holds a worker for one
// reply at a time like any other client.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "http/connection_limits.h"
#include "http/request_reading.h"
#include "http/response.h"
#include "memory/memory_account.h"

namespace merivane::server {

// A request as its route is served: the server's reading of its head (refused, with the status,
// when the connection layer refused it), its body, the client's address, and the account its
// memory is charged to.
struct ServedRequest {
  const RequestHead& head;
  const std::string& body;
  const std::string& remote_ip;
  MemoryAccount& memory;
};
// Answers a request: fills `res`, whose head the connection writes and whose body it sends.
using Router = std::function<void(const ServedRequest& served, Response& res)>;
// The status a request is answered with when serving it failed outside its route (reading its
// head, checking its token, framing or sending): 503 when it may well succeed on a retry, else
// 500. Logs the failure.
using FailureStatus = std::function<int(const RequestHead& head, const std::exception& error)>;

// The worker count the server uses unless told: two per core, at least 4, at most 64.
int default_worker_count();

class ConnectionServer {
 public:
  explicit ConnectionServer(ConnectionLimits limits);
  ~ConnectionServer();
  ConnectionServer(const ConnectionServer&) = delete;
  ConnectionServer& operator=(const ConnectionServer&) = delete;

  // Listens on `host` (a name or an address) and `port`, 0 for any free one: the port, or -1
  // when no address of the host could be bound. SO_REUSEADDR only: a second server must not
  // share the port and silently take half of the requests against its own database.
  int bind(const std::string& host, int port);
  // Hands every connection accepted to the workers until stop(); false when accepting failed.
  bool listen();
  // From any thread: listen() returns.
  void stop();
  // After listen returns: finishes running requests and closes every connection.
  void close_connections();

  // Before listening: how a head's token is checked before a body over
  // ConnectionLimits::anonymous_body is read (request_reading.h).
  void check_logins_with(LoginCheck check);

  // Before listening: what serves every request, the connection's reading of it in hand, how
  // large a body each route takes (read from the head, before the body), and how a request that
  // failed outside its route is answered.
  void route_with(Router router, BodyLimit body_limit, FailureStatus failure_status);

  const ConnectionLimits& limits() const;
  // What every connection's account takes from.
  MemoryBudget& memory_budget();
  // Counters for tests and benchmarks.
  size_t open_connections() const;

 private:
  // A connection accepted: into the epoll set, or closed at once when the server has no room.
  void admit(int sock);
  // Runs on the worker that took the connection's readiness: reads, serves what is complete,
  // and arms the connection again or closes it. Whatever fails on the way ends that request
  // alone (answer_failure), never the process.
  void handle(struct Connection& c);
  // handle's work, which any failure leaves at once.
  void run(struct Connection& c);
  // The request under way failed outside its route: answered 500 or 503 when no reply of it has
  // started (and its connection closed after), true when that reply is now under way; false
  // when the connection must close.
  bool answer_failure(struct Connection& c, std::exception_ptr error);
  // Runs the request's route and starts its reply.
  void serve(struct Connection& c);
  // Sends a turn's worth of the reply under way; true once it is out, else the connection was
  // given up (waiting to send more, behind the others, or closed).
  bool send_reply(struct Connection& c);
  // The reply is out: the request's memory goes back and the connection waits for the next.
  void reply_sent(struct Connection& c);
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace merivane::server
