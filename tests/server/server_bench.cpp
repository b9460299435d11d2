// Figures for the sync server on this machine (run by bench/server/run, never as a test):
// a push of 500 records, a pull of 10,000, and small authenticated GETs over 8 connections.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "server_harness.h"

using mt::json;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

json task(const std::string& id, int n) {
  json t = json::object();
  t["id"] = id;
  t["user_id"] = "";
  t["date"] = "2026-03-" + std::to_string(10 + n % 18);
  t["content"] = "准备周会材料并发给团队 #" + std::to_string(n);
  t["completed"] = n % 3 == 0;
  t["sort_order"] = n;
  t["postpone_count"] = 0;
  t["recurrence"] = "";
  t["count"] = nullptr;
  t["finished"] = false;
  t["priority"] = "medium";
  t["time"] = "09:30";
  t["subtasks"] = json::array({{{"text", "整理数据"}, {"done", false}}});
  t["tags"] = json::array({"工作"});
  t["sub_account_id"] = nullptr;
  t["created_at"] = 1797000000000LL + n;
  t["updated_at"] = 1797000000000LL + n;
  return t;
}

std::string push_body(const std::string& prefix, int from, int count) {
  json b = {{"tasks", json::array()},           {"anniversaries", json::array()},
            {"reminders", json::array()},       {"notes", json::array()},
            {"class_schedules", json::array()}, {"habits", json::array()},
            {"focus_sessions", json::array()}};
  for (int i = from; i < from + count; ++i)
    b["tasks"].push_back(task(prefix + std::to_string(i), i));
  return b.dump();
}

void report(const char* what, const std::vector<double>& v, const char* aim) {
  std::printf("%-34s p50 %8.2f ms   p99 %8.2f ms   (n=%zu; aim: %s)\n", what, percentile(v, 0.5),
              percentile(v, 0.99), v.size(), aim);
}

}  // namespace

int main() {
  mt::TestServer s;
  mt::Account a = s.create_account();

  // Push of 500 new records.
  std::vector<double> push_ms;
  for (int round = 0; round < 20; ++round) {
    std::string body = push_body("p" + std::to_string(round) + "-", 0, 500);
    auto t0 = Clock::now();
    auto r = s.post_raw("/sync/push", body, a.access);
    push_ms.push_back(ms_since(t0));
    if (r.status != 200) {
      std::fprintf(stderr, "push failed: %d\n", r.status);
      return 1;
    }
  }
  report("push 500 records", push_ms, "p50 < 100 ms");

  // Pull of 10,000 records (the 20 pushes above), from a fresh device each time.
  std::vector<double> pull_ms;
  size_t bytes = 0, count = 0;
  httplib::Client raw("127.0.0.1", s.port());
  raw.set_keep_alive(true);
  // Without it the client's own delayed-ACK stall, not the server, dominates a large reply.
  raw.set_tcp_nodelay(true);
  raw.set_read_timeout(30, 0);
  httplib::Headers auth = {{"Authorization", "Bearer " + a.access}};
  for (int round = 0; round < 15; ++round) {
    auto t0 = Clock::now();
    auto r = raw.Post("/api/v1/sync/pull", auth, R"({"since":0})", "application/json");
    pull_ms.push_back(ms_since(t0));
    if (!r || r->status != 200) {
      std::fprintf(stderr, "pull failed\n");
      return 1;
    }
    bytes = r->body.size();
    if (round == 0) count = json::parse(r->body)["data"]["tasks"].size();
  }
  std::printf("pull reply: %zu records, %.1f MiB\n", count, static_cast<double>(bytes) / (1 << 20));
  report("pull 10,000 records", pull_ms, "p50 < 500 ms");

  // Small authenticated GETs over 8 keep-alive connections.
  const int conns = 8;
  const auto duration = std::chrono::seconds(3);
  std::atomic<long> total{0}, failed{0};
  std::vector<std::vector<double>> lat(conns);
  std::vector<std::thread> workers;
  auto start = Clock::now();
  for (int c = 0; c < conns; ++c) {
    workers.emplace_back([&, c] {
      httplib::Client cli("127.0.0.1", s.port());
      cli.set_keep_alive(true);
      cli.set_tcp_nodelay(true);
      httplib::Headers h = {{"Authorization", "Bearer " + a.access}};
      while (Clock::now() - start < duration) {
        auto t0 = Clock::now();
        auto r = cli.Get("/api/v1/devices", h);
        lat[c].push_back(ms_since(t0));
        if (!r || r->status != 200) ++failed;
        ++total;
      }
    });
  }
  for (auto& w : workers) w.join();
  double secs = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> all;
  for (auto& l : lat) all.insert(all.end(), l.begin(), l.end());
  report("GET /devices, 8 connections", all, "> 5,000 requests/s");
  std::printf("GET /devices: %.0f requests/s (%ld requests, %ld failed)\n",
              static_cast<double>(total) / secs, total.load(), failed.load());
  return failed > 0 ? 1 : 0;
}
