// The one reading of a request head. It decides where the request ends (its Content-Length, or
// a refusal that reads no body), whether the connection goes on after it, and what the routes
// see: the method, target and field values exactly as the client sent them.
//
// Strict HTTP/1.1 message syntax (RFC 9112): CRLF line ends only, no whitespace before a colon
// or at the start of a field line (obs-fold), no control characters in a value, one
// Content-Length of digits (read by its value), exactly one Host in HTTP/1.1; HTTP/1.x beyond
// 1.1 is served as 1.1. The server takes no transfer codings: a request with chunked as its
// final coding gets 411, any other Transfer-Encoding 400 (where its body ends cannot be known).
// Every refusal closes the connection: after a head read wrong, nothing that follows it can be
// trusted to be the next request.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/connection_limits.h"

namespace merivane::server {

struct RequestHead {
  int refusal = 0;  // the status the request is answered with before any route, or 0
  std::string method = "GET";
  std::string target = "/";  // origin-form (path and query) as sent; absolute-form routed as its path
  std::string path = "/";    // the target's path, percent escapes decoded: what routes match
  bool http10 = false;
  // Field lines as sent, in order, values without the whitespace around them. Those the
  // connection layer consumes are not among them: Transfer-Encoding and Expect; Content-Length
  // is given by its value.
  std::vector<std::pair<std::string, std::string>> fields;
  size_t content_length = 0;
  bool keep_alive = true;
  bool expect_continue = false;  // the client waits for "100 Continue" before sending the body
};

// The largest body a request for `method` and `path` (decoded, as routes match it) may have.
using BodyLimit = std::function<size_t(std::string_view method, std::string_view path)>;

// `head` runs from the request line to the blank line that ends it (CRLF CRLF included). The
// limits it is read under: the longest request line (414), the most field lines (431), the
// largest Content-Length (413): limits.max_body, and each route's own where `body_limit` is
// given.
RequestHead read_request_head(std::string_view head, const ConnectionLimits& limits,
                              const BodyLimit& body_limit = {});

// A request answered `status` before any route, reading no body, the connection closing after
// it. `origin` is kept for the CORS headers.
RequestHead refused_request(int status, std::string_view origin = {});

// What the reading `h` takes from the allocator, held while the request is read and served.
size_t request_memory(const RequestHead& h);

}  // namespace merivane::server
