// How a request read by the connection layer (request_head.h) reaches cpp-httplib, which writes
// its reply. The library's own head parser decodes percent escapes in every field value, refuses
// a second '?' in the target, HTTP/1.x beyond 1.1 and lines over 8 KiB, and answers its refusals
// while announcing keep-alive; and what it reads of the fields (Range with a recursive regular
// expression, a multipart Content-Type with a parse of the body, Accept-Encoding with a
// compression of the reply held whole) is unbounded and uncounted. So it parses a request line of
// ours that it cannot refuse, and its request is then given the method, target, path and query
// and none of the client's fields: the server's routing (ConnectionServer::route_with) reads
// those from its own reading.
#pragma once

#include <httplib.h>

#include <cstddef>
#include <string>

#include "http/request_head.h"

namespace merivane::server {

// The head the library parses in place of the client's: the method and nothing else.
std::string library_head(const RequestHead& h);

// Called by the library once it parsed library_head: gives `req` the request line the client
// sent.
void fill_request(const RequestHead& h, httplib::Request& req);

// What the reading `h` and the library's copy of its request line take from the allocator, held
// while the request is read and served.
size_t request_memory(const RequestHead& h);

}  // namespace merivane::server
