// Linked only into merivane-server-held, the server the race tests run: beside the server's own
// main, it installs the pause point that holds a request where a test asks, driven by files in
// $MERIVANE_HOLD_DIR (see held_requests.h):
//   <point>.hold  written by the test: the next request to reach <point> stops there;
//   <point>.held  written here: it has stopped;
//   <point>.go    written by the test: it goes on (removed here, after <point>.held).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "util/pause_point.h"
#include "util/wait_deadline.h"

namespace {

void hold_if_asked(const char* point) {
  static const char* dir = std::getenv("MERIVANE_HOLD_DIR");
  if (!dir || !*dir) return;
  const std::string base = std::string(dir) + "/" + point;
  // Taken by one request only: of several renames of the same file, one succeeds.
  if (std::rename((base + ".hold").c_str(), (base + ".taken").c_str()) != 0) return;
  std::ofstream(base + ".held").flush();
  while (access((base + ".go").c_str(), F_OK) != 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::remove((base + ".taken").c_str());
  std::remove((base + ".held").c_str());
  std::remove((base + ".go").c_str());
  // However long the test held it, the request waits for the database as if it came now.
  merivane::server::WaitDeadline::restart();
}

[[maybe_unused]] const bool installed = (merivane::server::pause_point = hold_if_asked, true);

}  // namespace
