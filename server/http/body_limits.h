// How large a body each route takes: what the route can use, and no more. A body is held in
// memory whole before its route runs, and its JSON values take several times its size, so a
// route that reads a few fields of text must not take a push's 16 MiB. The head alone decides
// (request_head.h): a body over its route's limit gets 413 and is never read.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace merivane::server {

// The largest body a request for `method` and `target` (as sent: path and query) may have, never
// more than `max_body`. Paths are matched as the routing matches them (percent escapes decoded);
// a request no route reads a body of (GET, DELETE, an unknown path) takes a small one, passed over.
size_t route_body_limit(std::string_view method, std::string_view target, size_t max_body);

// The table's limit for the route `pattern` (relative to /api/v1, as Api::route is given it), or
// nullopt: every route that reads a body must have its own limit.
std::optional<size_t> body_limit_of(std::string_view method, std::string_view pattern);

}  // namespace merivane::server
