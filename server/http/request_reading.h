// Reads one request off a connection under the limits, without a thread of its own: called
// whenever the socket is readable, it takes what the kernel holds and says what comes next.
// A request is served only once its head and whole body are in memory; a body the routes would
// refuse (chunked, malformed length, over the limit) is never read. A body is held to a minimum
// rate, and every buffer and reading is charged to the connection's account (memory_account.h)
// by the memory it takes, growing only as bytes arrive.
#pragma once

#include <functional>

#include "http/connection.h"
#include "http/connection_limits.h"

namespace merivane::server {

enum class Next { Wait, Serve, Drop };

// What a head's token check decided: `status` 0 and the user whose share the request counts in
// from then on (memory_account.h), or the status it is refused with.
struct LoginVerdict {
  int status = 0;
  std::string user_id;
};

// Decides from a head whether its body, larger than an anonymous client may send
// (ConnectionLimits::anonymous_body), is read: status 0 when it is, or the status the request is
// refused with before any of it is read (401 without a valid token, 403 for a disabled account).
using LoginCheck = std::function<LoginVerdict(const RequestHead&)>;

// What a head is checked against before its body is read.
struct HeadChecks {
  LoginCheck login;
  BodyLimit body_limit;  // each route's largest body (request_head.h)
};

// What the connection holds is taken from and given back to its account (c.memory) as it goes.
Next read_request(Connection& c, const ConnectionLimits& limits, const HeadChecks& checks);

// The request under way failed before its route ran (its token check found the database locked,
// say): it is answered `status` as a refusal from its head is, whatever of its body came is
// passed over, and the connection closes after the reply.
Next fail_request(Connection& c, int status);

// Counts the connection's buffer as what it takes now, after bytes were consumed or dropped.
void settle(Connection& c);

// The request served on the connection is over: its reading goes, and everything its account
// held for it is given back, all but the bytes still buffered (a pipelined request's).
void end_request(Connection& c);

// Frees the connection's buffer and gives back everything it held.
void release(Connection& c);

}  // namespace merivane::server
