// Named points in a request, between the check that authorised it and the write that stores
// what it asked for, where a test build can hold it to stage a race deterministically. The
// server never sets `pause_point`: only the test server binary does (tests/server/
// held_requests_server.cpp), and nothing reachable over HTTP can.
#pragma once

namespace merivane::server {

inline void (*pause_point)(const char* where) = nullptr;

inline void pause_at(const char* where) {
  if (pause_point) pause_point(where);
}

}  // namespace merivane::server
