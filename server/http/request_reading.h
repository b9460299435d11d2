// Reads one request off a connection under the limits, without a thread of its own: called
// whenever the socket is readable, it takes what the kernel holds and says what comes next.
// A request is served only once its head and whole body are in memory; a body the routes would
// refuse (chunked, malformed length, over the limit) is never read. A body is held to a minimum
// rate, and every buffer counts against one budget for all connections by the memory it takes,
// growing only as bytes arrive.
#pragma once

#include <atomic>
#include <cstddef>

#include "http/connection.h"
#include "http/connection_limits.h"

namespace merivane::server {

enum class Next { Wait, Serve, Drop };

// `buffered`: the memory heads and bodies hold in all connections (and the requests being served
// beside them), against limits.buffer_budget.
Next read_request(Connection& c, const ConnectionLimits& limits, std::atomic<size_t>& buffered);

// Takes `bytes` of the budget, all or nothing.
bool take_budget(std::atomic<size_t>& buffered, size_t bytes, size_t budget);

// Counts the connection's buffer as what it takes now, after bytes were consumed or dropped.
void settle(Connection& c, std::atomic<size_t>& buffered);

// Frees the connection's buffer and gives back everything it held, the request it was serving
// included.
void release(Connection& c, std::atomic<size_t>& buffered);

}  // namespace merivane::server
