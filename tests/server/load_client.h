// The load benches' own HTTP/1.1 client: a few threads, each driving many keep-alive connections
// through epoll, so that hundreds of clients cost the shared machine little and what is timed is
// the server. Every connection sends its next request as soon as the previous reply is complete
// (after an optional pause), and reconnects when the server closed it, as a browser would. A
// request that got no reply because its connection closed under it counts as lost.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mt {

struct LoadPlan {
  int port = 0;
  int connections = 1;
  int threads = 1;
  std::chrono::milliseconds duration{1000};
  const std::atomic<bool>* stop = nullptr;  // ends the run early when set
  // The whole request (head and body) connection `conn` sends as its `n`th.
  std::function<std::string(int conn, long n)> request;
  // Idle time before the `n`th request (none when unset).
  std::function<std::chrono::milliseconds(int conn, long n)> pause;
  // Every complete reply, from the connection's thread.
  std::function<void(int conn, int status, std::string_view body)> on_reply;
};

struct LoadResult {
  // Every answered request, sorted; a request still unanswered when the run ends counts with the
  // time it has waited so far, so a stuck request is never left out of the figures.
  std::vector<double> latencies_ms;
  long unfinished = 0;
  long failed = 0;                   // answered with a status other than 200
  long lost = 0;                     // no answer: the connection closed under the request
  long closed_idle = 0;              // kept-alive connections the server closed between requests
  double seconds = 0;
  double per_second() const { return seconds > 0 ? latencies_ms.size() / seconds : 0; }
  double percentile(double p) const;
  double slowest() const { return latencies_ms.empty() ? 0 : latencies_ms.back(); }
};

LoadResult run_load(const LoadPlan& plan);

}  // namespace mt
