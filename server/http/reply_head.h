// The head of a reply, written by the server: the status line, the fields the routing layer set,
// how the body is framed (Content-Length, or chunked when its length is not known before it is
// made), and whether the connection goes on (Connection: close, or the Keep-Alive the client may
// count on).
#pragma once

#include <chrono>
#include <string>

#include "http/response.h"

namespace merivane::server {

struct HeadFraming {
  bool close = false;      // the connection closes after this reply
  bool head_only = false;  // a HEAD request: the head says what a GET's body would be, and no body follows
  std::chrono::seconds keep_alive{5};  // announced to a connection that goes on
};

std::string reply_head(const Response& res, const HeadFraming& framing);

// The reason phrase of a status ("Not Found").
const char* status_text(int status);

}  // namespace merivane::server
