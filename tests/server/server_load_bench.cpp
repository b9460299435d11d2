// Figures for the sync server under load (run by bench/server-load/run, never as a test):
// 200 clients pushing and pulling as fast as they get answers, for 60 s, while 50 connections
// sit stalled in the middle of a request head. Prints throughput, p50, p99 and the slowest.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "server_harness.h"

using mt::json;
using Clock = std::chrono::steady_clock;

namespace {

double percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

std::string push_body(const std::string& prefix, int n) {
  json tasks = json::array();
  for (int i = 0; i < 3; ++i) {
    tasks.push_back({{"id", prefix + std::to_string(n * 3 + i)},
                     {"content", "周会材料 #" + std::to_string(n)},
                     {"date", "2026-03-15"},
                     {"tags", json::array({"工作"})},
                     {"updated_at", 1797000000000LL + n}});
  }
  return json{{"tasks", tasks}}.dump();
}

}  // namespace

int main() {
  const int clients = 200, stalled_count = 50;
  const char* env_seconds = std::getenv("MERIVANE_LOAD_SECONDS");
  const int seconds = env_seconds ? std::atoi(env_seconds) : 60;

  mt::TestServer s;
  // 20 accounts with 10 devices each: the pushes of one account meet on the same rows' owner.
  std::vector<mt::Account> devices;
  for (int a = 0; a < clients / 10; ++a) {
    mt::Account first = s.create_account();
    devices.push_back(first);
    for (int d = 1; d < 10; ++d) {
      devices.push_back(s.login(first.email, first.password, "dev-" + std::to_string(d)));
    }
  }
  std::vector<std::unique_ptr<mt::RawConnection>> stalled;
  for (int i = 0; i < stalled_count; ++i) {
    stalled.push_back(std::make_unique<mt::RawConnection>(s.port()));
    stalled.back()->send_all("POST /api/v1/sync/pull HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Stall: ");
  }

  std::atomic<bool> stop{false};
  std::mutex mu;
  std::vector<double> latencies;
  std::atomic<long> failures{0};
  std::vector<std::thread> threads;
  auto t0 = Clock::now();
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      httplib::Client client("127.0.0.1", s.port());
      client.set_keep_alive(true);
      client.set_read_timeout(30, 0);
      httplib::Headers auth = {{"Authorization", "Bearer " + devices[c].access}};
      std::vector<double> mine;
      int64_t since = 0;
      for (int n = 0; !stop; ++n) {
        bool push = n % 2 == 0;
        std::string body = push ? push_body("c" + std::to_string(c) + "-", n)
                                : json{{"since", since}}.dump();
        auto start = Clock::now();
        auto r = client.Post(push ? "/api/v1/sync/push" : "/api/v1/sync/pull", auth, body,
                             "application/json");
        mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!r || r->status != 200) {
          ++failures;
          continue;
        }
        if (!push) {
          json j = json::parse(r->body, nullptr, false);
          if (j.is_object()) since = j["data"].value("server_time", since);
        }
      }
      std::lock_guard<std::mutex> lock(mu);
      latencies.insert(latencies.end(), mine.begin(), mine.end());
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  stop = true;
  for (auto& t : threads) t.join();
  double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();

  std::sort(latencies.begin(), latencies.end());
  size_t over_2s = static_cast<size_t>(
      latencies.end() - std::upper_bound(latencies.begin(), latencies.end(), 2000.0));
  std::printf("%d clients pushing/pulling for %.0f s, %d stalled connections open\n", clients,
              elapsed, stalled_count);
  std::printf("  requests        %zu (%.0f per second), failed %ld\n", latencies.size(),
              static_cast<double>(latencies.size()) / elapsed, failures.load());
  std::printf("  p50             %.1f ms\n", percentile(latencies, 0.50));
  std::printf("  p99             %.1f ms   (aim: under 500 ms)\n", percentile(latencies, 0.99));
  std::printf("  slowest         %.1f ms   (aim: none over 2 s; over 2 s: %zu)\n",
              latencies.empty() ? 0.0 : latencies.back(), over_2s);
  std::printf("  server memory   %lld MiB now, %lld MiB peak\n",
              static_cast<long long>(s.rss_kib() / 1024),
              static_cast<long long>(s.peak_rss_kib() / 1024));
  return 0;
}
