// Races staged step by step: the server the race tests run (merivane-server-held, the server
// with tests/server/held_requests_server.cpp linked in) holds the next request that reaches a
// named pause point until the test lets it go, so a test can answer another request while the
// held one sits between its check and its write.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "server_harness.h"

namespace mt {

class HeldRequests {
 public:
  // A gate of its own; servers started while it lives run the held build and obey it.
  HeldRequests();
  ~HeldRequests();
  HeldRequests(const HeldRequests&) = delete;
  HeldRequests& operator=(const HeldRequests&) = delete;

  std::unique_ptr<TestServer> server(std::vector<std::string> extra_args = {}) const;

  // The next request to reach `point` stops there.
  void hold_next(const std::string& point);
  // Waits (at most 10 s) until a request has stopped at `point`; false when none came.
  bool wait_held(const std::string& point);
  // Lets the request held at `point` go on, and waits until it has.
  void release(const std::string& point);

 private:
  std::string dir_;
};

}  // namespace mt
