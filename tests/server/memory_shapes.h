// Requests whose cost in server memory a client or the stored data decides, and loads of
// clients each on a server of its own, run against the server as built and measured from /proc:
// the memory table (test_memory.cpp) holds each to the README's figures, and bench/server-load
// reports the requests beside those figures.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "server_harness.h"

namespace mt {

// README: a plain request is served within this while objects of many names are read.
constexpr double kPlainWaitSeconds = 2.0;

// A request of a shape; "{feed}" in the path stands for the account's feed token.
struct ShapeRequest {
  std::string method, path, body;
};

struct MemoryShape {
  std::string name;
  int copies = 0;  // of `request`, sent at once, each on a connection of its own
  ShapeRequest request = {};
  std::set<int> statuses = {};  // each reply's is one of these
  // Checks a reply answered 200, when given.
  std::function<void(const Response&)> whole = nullptr;
  // Runs on a server of four workers, without the stored data, and a plain request is timed
  // while the shape's requests are read.
  bool holds_workers = false;
  // When given, the shape is this load on a fresh server of its own instead of `request`: its
  // clients are closed once it returns, and it checks what they are answered itself.
  std::function<void(TestServer&)> load = nullptr;
  // The flags of a load's server.
  std::vector<std::string> flags = {};
  // A load of large reads of stored data: 2 s after, the figure after large reads holds.
  bool large_reads = false;
};

// What the server may still hold 2 s after a shape (README, "Memory"): the figure stated after a
// burst, and for a shape on the server whose account stores 125 MB, what its large reads leave
// beside it (the database pages each reader connection keeps, and what the allocator cannot give
// back of them), 96 MiB in all.
int64_t stated_after_mib(const MemoryShape& shape);

// Resets the server's peak resident memory to what it holds now, so that what follows is
// measured apart from what came before it.
void reset_peak(const TestServer& s);

// A library client's reply as the tests read it; no reply is status 0.
Response reply_of(const httplib::Result& res);

struct ShapeResult {
  std::vector<Response> replies;
  int64_t peak_kib = 0;    // VmHWM while the shape ran
  int64_t after_kib = 0;   // VmRSS 2 s after its replies were in
  int64_t settled_kib = 0; // VmRSS once at the stated figure after it, or a minute on
  double plain_wait = -1;  // seconds GET /settings/public took, for a shape holding workers
};

// Every shape: one 16 MiB token of each kind, an object of many names, the history, searches,
// calendar feeds and stale pushes of an account that stores 125 MB.
std::vector<MemoryShape> memory_shapes();

// Runs shapes in turn on the servers they need, started (and the account's data stored) on
// first use; each is measured apart from what ran before it.
class ShapeRunner {
 public:
  ShapeResult run(const MemoryShape& shape);

 private:
  TestServer& server_for(const MemoryShape& shape, Account*& account);

  std::unique_ptr<TestServer> stored_, four_workers_;
  Account stored_account_, workers_account_;
  std::string feed_token_;
};

}  // namespace mt
