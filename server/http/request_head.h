// The one reading of a request head. It decides where the request ends (its Content-Length, or
// a refusal that reads no body), whether the connection goes on after it, and what the routes
// see: the library is handed `canonical`, a head written from this reading alone, so no byte
// the client sent is ever parsed by a second, different reader.
//
// Strict HTTP/1.1 message syntax: CRLF line ends only, no whitespace before a colon or at the
// start of a field line (obs-fold), no control characters in a value, one Content-Length of
// digits, no Transfer-Encoding (the server takes no chunked bodies), exactly one Host in
// HTTP/1.1. Every refusal closes the connection: after a head read wrong, nothing that follows
// it can be trusted to be the next request.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace merivane::server {

struct RequestHead {
  int refusal = 0;        // the status the request is answered with before any route, or 0
  std::string canonical;  // request line and fields as the library reads them, blank line included
  size_t content_length = 0;
  bool keep_alive = true;
  bool expect_continue = false;  // the client waits for "100 Continue" before sending the body
};

// `head` runs from the request line to the blank line that ends it (CRLF CRLF included);
// `max_body` is the largest Content-Length taken.
RequestHead read_request_head(std::string_view head, size_t max_body);

// The head the library is handed for a request refused before any route: it reads no body, and
// the reply it leads to says the connection closes. `origin` is kept for the CORS headers.
std::string refused_head(std::string_view origin = {});

}  // namespace merivane::server
