/*
 * Drives the pause points of a held server through marker files in a scratch directory: creating a
 * `.hold` file arms a point, a `.held` file appearing shows that a request has stopped there, and
 * creating `.go` frees it. The directory's path travels in an environment variable, so the gate
 * must exist before the server is started. For one point the calls run hold_next, wait_held,
 * release.
 */
#include "held_requests.h"

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <thread>

namespace mt {
namespace fs = std::filesystem;

namespace {

bool wait_for(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace

HeldRequests::HeldRequests() {
  char tmpl[] = "/tmp/merivane-held-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  // The server reads it from its environment, which it takes from this process.
  setenv("MERIVANE_HOLD_DIR", dir_.c_str(), 1);
}

HeldRequests::~HeldRequests() {
  unsetenv("MERIVANE_HOLD_DIR");
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

std::unique_ptr<TestServer> HeldRequests::server(std::vector<std::string> extra_args) const {
  // The ThreadSanitizer bench runs these tests against its own build of the held server.
  const char* bin = std::getenv("MERIVANE_HELD_SERVER_BIN");
  return std::make_unique<TestServer>(std::move(extra_args), "",
                                      bin && *bin ? bin : MERIVANE_HELD_SERVER_BIN);
}

void HeldRequests::hold_next(const std::string& point) {
  std::ofstream(dir_ + "/" + point + ".hold").flush();
}

bool HeldRequests::wait_held(const std::string& point) {
  return wait_for([&] { return fs::exists(dir_ + "/" + point + ".held"); });
}

void HeldRequests::release(const std::string& point) {
  const std::string go = dir_ + "/" + point + ".go";
  std::ofstream(go).flush();
  // The held server deletes `.go` last, after `.held`, so once it is gone the point can be armed
  // again without a stale `.held` satisfying the next wait_held.
  if (!wait_for([&] { return !fs::exists(go); }))
    throw std::runtime_error("the request held at " + point + " did not go on");
}

}  // namespace mt
