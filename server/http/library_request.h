// How a request read by the connection layer (request_head.h) reaches cpp-httplib's routing.
// The library's own head parser decodes percent escapes in every field value, refuses a second
// '?' in the target, HTTP/1.x beyond 1.1 and lines over 8 KiB, and answers its refusals while
// announcing keep-alive. So it parses a request line of ours that it cannot refuse, and the
// request it routes is then filled in from the one reading, values as the client sent them.
#pragma once

#include <httplib.h>

#include <cstddef>
#include <string>

#include "http/request_head.h"

namespace merivane::server {

// The head the library parses in place of the client's: the method and nothing else.
std::string library_head(const RequestHead& h);

// Called by the library once it parsed library_head: makes `req` the request the client sent.
void fill_request(const RequestHead& h, httplib::Request& req);

// What the reading `h` and the library's copy of it take from the allocator, held while the
// request is read and served.
size_t request_memory(const RequestHead& h);

}  // namespace merivane::server
