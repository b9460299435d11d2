// Reads one request off a connection under the limits, without a thread of its own: called
// whenever the socket is readable, it takes what the kernel holds and says what comes next.
// A request is served only once its head and whole body are in memory; a body the routes would
// refuse (chunked, malformed length, over the limit, over the memory budget) is never read.
#pragma once

#include <atomic>
#include <cstddef>

#include "http/connection.h"
#include "http/connection_limits.h"

namespace merivane::server {

enum class Next { Wait, Serve, Drop };

// `body_bytes`: the bodies being received on all connections, against limits.body_budget.
Next read_request(Connection& c, const ConnectionLimits& limits, std::atomic<size_t>& body_bytes);

}  // namespace merivane::server
