// Reads one request off a connection under the limits, without a thread of its own: called
// whenever the socket is readable, it takes what the kernel holds and says what comes next.
// A request is served only once its head and whole body are in memory; a body the routes would
// refuse (chunked, malformed length, over the limit) is never read. A body is held to a minimum
// rate, and every byte buffered counts against one budget for all connections as it arrives.
#pragma once

#include <atomic>
#include <cstddef>

#include "http/connection.h"
#include "http/connection_limits.h"

namespace merivane::server {

enum class Next { Wait, Serve, Drop };

// `buffered`: the bytes of heads and bodies held by all connections, against
// limits.buffer_budget.
Next read_request(Connection& c, const ConnectionLimits& limits, std::atomic<size_t>& buffered);

// Gives back the budget of bytes the connection no longer buffers (consumed or dropped).
void settle(Connection& c, std::atomic<size_t>& buffered);

}  // namespace merivane::server
