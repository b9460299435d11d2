// Figures for the sync server under load (run by bench/server-load/run, never as a test). The
// load comes from the bench's own epoll client (load_client.h), so the clients cost the shared
// machine little and the latencies are the server's.
//   small   authenticated small requests (GET /devices) against a hello route on cpp-httplib
//           (bench/server-load/hello_server.cpp), on 8 and on 64 connections, for
//           MERIVANE_SMALL_SECONDS each (default 3). Beside them: each server's CPU time per
//           request, and a request with no token and no database (GET /settings/public), which
//           shows what the connection layer and the API envelope cost apart from the token check
//           and the SQLite reads. On a machine shared with other work the ratio moves with how
//           many of each server's threads get a core; compare the figures of one run only.
//           Measured (8 cores): at load average ~10, GET /devices 0.57-0.67x the hello route on
//           8 connections and 0.68-0.89x on 64; at load average 18-28, 0.45-0.70x on 8 and
//           0.39-0.60x on 64, where GET /settings/public itself is 0.55-0.85x: with few cores
//           free the ratio follows the CPU each request needs (GET /devices ~60-95 µs, GET
//           /settings/public ~40-55, the hello route ~50-65). What the token check and the read
//           still cost is mostly one SQLite read transaction (its start takes the write-ahead
//           log's shared-memory lock and fcntl locks, ~8 % of the server's time on 8
//           connections) and the token's hash.
//   burst   a pull's latency while 100 logins run in parallel (Argon2id at its default cost)
//   load    200 clients pushing and pulling, some idling on their kept-alive connection between
//           requests, while 50 connections sit stalled in the middle of a request head
//   held    the server's memory with 6,000 stalled heads near the limit and 16 stalled 16 MiB
//           bodies, against the budget for buffered heads and bodies, and its peak resident
//           memory against the figure the README states
//   parses  the budget full of parses: 8 pushes of 16 MiB of small values at once, then 8 of
//           16 MiB of records; the server's peak resident memory against the README's figure,
//           and what it keeps 2 s after each burst
//   heads   1,000 heads of 16,352 empty fields (refused for their number), then 1,000 heads of
//           100 fields of 620 bytes waiting for a body that never comes: peak and 2 s after
//   anonymous  clients without a token holding all they may, in tiers from 15.5 MiB bodies down
//           to heads of one byte (fill_budget_anonymously), then a valid device's GET, pull and
//           push: their statuses, the server's peak and what it keeps 2 s after
//   shapes  requests whose cost a client or the stored data decides (memory_shapes.h): one
//           16 MiB token of each kind, objects of many names, the history, searches, calendar
//           feeds and stale pushes of an account storing 125 MB; each one's peak resident memory
//           and what the server keeps 2 s after, beside the README's figures, and how long a
//           plain request waits while objects of many names are read
//   stored  names chosen against std::hash read against plain ones (aim: within 10 times), and
//           a plain GET beside weekly summaries and feeds of tasks of 31,000 names, and another
//           account's pull beside a restore of one (aim: each within 2 s)
//   pipelined  16 clients without a token, each pipelining 12 GETs of the page's script and
//           reading at about 200 KB/s, and beside them a plain GET: how long it waits. Measured
//           (8 cores, load average ~37): 0.0 s, where a connection serving all its buffered
//           requests in a row made it wait 56.4 s, and every worker (16) writing a reply to a
//           slow reader for as long as it took to read it 5.4-5.7 s; a reply now waits for its
//           reader holding no worker.
//   churn   six clients pulling an account of 4.4 MiB, alone and then beside 140 unread pulls of
//           another account churned every 10 ms: the median pull beside them against alone
//           (aim: within 1.5 times)
// Arguments pick sections (default: all). Aims are printed as "AIM met/MISSED" lines; the exit
// status is 1 when something could not be measured, else 3 when an aim was missed (as every
// bench's, see bench/support/aim.ts).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <sstream>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "chosen_names.h"
#include "load_client.h"
#include "memory_shapes.h"
#include "server_harness.h"
#include "stored_read_shapes.h"
#include "sync_fixtures.h"
#include "web_root.h"

using mt::json;
using namespace std::chrono_literals;

namespace {

int aims_missed = 0;

void aim_below(const std::string& what, double value, double aim, const char* unit) {
  if (!(value < aim)) ++aims_missed;
  std::printf("AIM %-6s %s: %.1f %s (aim < %g %s)\n", value < aim ? "met" : "MISSED", what.c_str(),
              value, unit, aim, unit);
}

void aim_atleast(const std::string& what, double value, double aim, const char* unit) {
  if (!(value >= aim)) ++aims_missed;
  std::printf("AIM %-6s %s: %.2f %s (aim ≥ %g %s)\n", value >= aim ? "met" : "MISSED",
              what.c_str(), value, unit, aim, unit);
}

std::string post(const std::string& path, const std::string& token, const std::string& body) {
  return mt::http_request("POST", path, body,
                          "Authorization: Bearer " + token + "\r\n");
}

std::string push_body(const std::string& prefix, long n) {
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

// The hello server as a child process, on a free port.
class HelloServer {
 public:
  HelloServer() {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      execl(MERIVANE_HELLO_BIN, MERIVANE_HELLO_BIN, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    port_ = mt::read_announced_port(out[0], R"(port (\d+)\n)");
    if (port_ == 0) throw std::runtime_error("hello server did not start");
  }
  ~HelloServer() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  int port() const { return port_; }
  int pid() const { return pid_; }

 private:
  int pid_ = -1;
  int port_ = 0;
};

void print_run(const char* what, const mt::LoadResult& r) {
  std::printf("  %-30s %7.0f requests/s   p50 %7.2f ms   p99 %7.2f ms   slowest %7.1f ms   "
              "non-200 %ld, lost %ld\n",
              what, r.per_second(), r.percentile(0.5), r.percentile(0.99), r.slowest(), r.failed,
              r.lost);
}

// CPU time a process has used so far (all its threads, user and system), in seconds.
double cpu_seconds(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Fields after the command name, which is in parentheses and may hold spaces.
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) stime = std::stoll(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool small_requests() {
  HelloServer hello;
  mt::TestServer s;
  mt::Account a = s.create_account();
  const std::string devices = mt::http_request("GET", "/api/v1/devices", "",
                                               "Authorization: Bearer " + a.access + "\r\n");
  const std::string hi = mt::http_request("GET", "/hello");
  const std::string plain = mt::http_request("GET", "/api/v1/settings/public");
  const char* env_seconds = std::getenv("MERIVANE_SMALL_SECONDS");
  const int seconds = env_seconds ? std::atoi(env_seconds) : 3;
  std::printf("authenticated small requests (GET /api/v1/devices) against a hello route on "
              "cpp-httplib, %d s each\n",
              seconds);
  bool ok = true;
  for (int conns : {8, 64}) {
    // Also the server's CPU time per request: on a machine shared with other work the ratio
    // follows how much CPU each request needs as much as how the connections are served.
    auto measure = [&](int port, int pid, const std::string& text, double& cpu_us) {
      double cpu_before = cpu_seconds(pid);
      mt::LoadPlan plan;
      plan.port = port;
      plan.connections = conns;
      plan.threads = conns >= 32 ? 4 : 2;
      plan.duration = std::chrono::seconds(seconds);
      plan.request = [&](int, long) { return text; };
      mt::LoadResult r = mt::run_load(plan);
      cpu_us = r.latencies_ms.empty()
                   ? 0
                   : (cpu_seconds(pid) - cpu_before) * 1e6 / static_cast<double>(r.latencies_ms.size());
      return r;
    };
    double hello_cpu = 0, devices_cpu = 0, plain_cpu = 0;
    mt::LoadResult h = measure(hello.port(), hello.pid(), hi, hello_cpu);
    mt::LoadResult d = measure(s.port(), s.pid(), devices, devices_cpu);
    mt::LoadResult p = measure(s.port(), s.pid(), plain, plain_cpu);
    std::string label = std::to_string(conns) + " connections";
    print_run(("hello route, " + label).c_str(), h);
    print_run(("GET /devices, " + label).c_str(), d);
    print_run(("GET /settings/public, " + label).c_str(), p);
    std::printf("  without token and database (GET /settings/public): %.2f x the hello route\n",
                h.per_second() > 0 ? p.per_second() / h.per_second() : 0);
    double load[1] = {0};
    getloadavg(load, 1);
    std::printf("  server CPU per request: hello route %.0f µs, GET /devices %.0f µs, "
                "GET /settings/public %.0f µs (load average %.1f on %u cores)\n",
                hello_cpu, devices_cpu, plain_cpu, load[0], std::thread::hardware_concurrency());
    if (h.latencies_ms.empty() || d.latencies_ms.empty() || d.failed || d.lost || p.failed ||
        p.lost) {
      ok = false;
    }
    aim_atleast("authenticated GET /devices requests/s as a share of the hello route's, " + label,
                h.per_second() > 0 ? d.per_second() / h.per_second() : 0, 0.5, "x");
  }
  return ok;
}

bool pull_during_logins() {
  // libsodium's interactive cost, the server's default (the tests run a cheaper one).
  // One account signs in from one address; the failed-login limits must not be what refuses.
  mt::TestServer s({"--pwhash-ops", "2", "--pwhash-mem-kib", "65536", "--login-failures", "100000",
                    "--login-failures-per-address", "100000"});
  mt::Account a = s.create_account();
  json tasks = json::array();
  for (int i = 0; i < 100; ++i) {
    tasks.push_back({{"id", "t" + std::to_string(i)}, {"content", "周会"}, {"date", "2026-03-15"},
                     {"updated_at", 1797000000000LL + i}});
  }
  if (s.post("/sync/push", json{{"tasks", tasks}}, a.access).status != 200) return false;
  const std::string pull = post("/api/v1/sync/pull", a.access, R"({"since":0})");
  auto pulls = [&](std::chrono::milliseconds duration, const std::atomic<bool>* stop) {
    mt::LoadPlan plan;
    plan.port = s.port();
    plan.duration = duration;
    plan.stop = stop;
    // Ten pages pulling every 200 ms each: a pull stuck behind the logins does not stop the
    // others from sampling the burst.
    plan.connections = 10;
    plan.request = [&](int, long) { return pull; };
    plan.pause = [](int c, long n) { return std::chrono::milliseconds(n == 0 ? c * 20 : 200); };
    return mt::run_load(plan);
  };
  mt::LoadResult alone = pulls(2s, nullptr);

  const int logins = 100;
  std::vector<std::string> captchas;
  for (int i = 0; i < logins; ++i) captchas.push_back(s.solve_captcha());
  std::atomic<bool> done{false};
  std::atomic<int> ok{0}, busy{0}, other{0};
  std::vector<double> login_ms(logins);
  std::vector<std::thread> threads;
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < logins; ++i) {
    threads.emplace_back([&, i] {
      httplib::Client c("127.0.0.1", s.port());
      c.set_read_timeout(120, 0);
      json body = {{"email", a.email},     {"password", a.password},
                   {"captcha_id", captchas[i]}, {"device_id", "burst-" + std::to_string(i)},
                   {"device_name", "测试"},  {"device_type", "web"}};
      auto start = std::chrono::steady_clock::now();
      auto r = c.Post("/api/v1/auth/login", body.dump(), "application/json");
      login_ms[i] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                              start).count();
      int status = r ? r->status : 0;
      (status == 200 ? ok : status == 429 ? busy : other)++;
    });
  }
  std::thread ender([&] {
    for (auto& t : threads) t.join();
    done = true;
  });
  mt::LoadResult during = pulls(300s, &done);
  ender.join();
  double burst_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::sort(login_ms.begin(), login_ms.end());

  std::printf("pulls of 100 tasks on 10 connections, every 200 ms each, alone and while %d logins "
              "run in parallel\n",
              logins);
  print_run("pull alone", alone);
  print_run("pull during the logins", during);
  std::printf("  logins: %d signed in, %d refused as busy (429), %d other; burst over in %.1f s, "
              "slowest login %.0f ms\n",
              ok.load(), busy.load(), other.load(), burst_s, login_ms.back());
  std::printf("  pull p50 during the logins: %.1f ms (alone %.1f ms)\n", during.percentile(0.5),
              alone.percentile(0.5));
  aim_below("pull p99 while 100 logins run in parallel", during.percentile(0.99), 100, "ms");
  return !during.latencies_ms.empty() && other == 0;
}

bool load() {
  const int clients = 200, stalled_count = 50;
  const char* env_seconds = std::getenv("MERIVANE_LOAD_SECONDS");
  const int seconds = env_seconds ? std::atoi(env_seconds) : 30;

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

  std::vector<int64_t> since(clients, 0);
  mt::LoadPlan plan;
  plan.port = s.port();
  plan.connections = clients;
  plan.threads = 4;
  plan.duration = std::chrono::seconds(seconds);
  plan.request = [&](int c, long n) {
    if (n % 2 == 0) return post("/api/v1/sync/push", devices[c].access,
                                push_body("c" + std::to_string(c) + "-", n));
    return post("/api/v1/sync/pull", devices[c].access,
                json{{"since", since[c]}}.dump());
  };
  // Every tenth request follows a pause longer than a second, as a page between syncs: the
  // connection idles, kept alive, while the others keep the workers busy.
  plan.pause = [](int c, long n) {
    return n % 10 == 9 ? std::chrono::milliseconds(1200 + (c * 37 + n * 11) % 1800) : 0ms;
  };
  plan.on_reply = [&](int c, int status, std::string_view body) {
    auto at = body.find("\"server_time\":");
    if (status == 200 && at != std::string_view::npos) {
      since[c] = std::strtoll(body.data() + at + 14, nullptr, 10);
    }
  };
  mt::LoadResult r = mt::run_load(plan);

  std::printf("%d clients pushing and pulling for %.0f s (every tenth request after an idle "
              "pause), %d stalled connections open\n",
              clients, r.seconds, stalled_count);
  std::printf("  requests        %zu (%.0f per second), non-200 %ld, lost %ld\n",
              r.latencies_ms.size(), r.per_second(), r.failed, r.lost);
  std::printf("  kept-alive connections the server closed between requests: %ld\n",
              r.closed_idle);
  std::printf("  p50             %.1f ms\n", r.percentile(0.5));
  std::printf("  server memory   %lld MiB now, %lld MiB peak\n",
              static_cast<long long>(s.rss_kib() / 1024),
              static_cast<long long>(s.peak_rss_kib() / 1024));
  aim_below("sync request p99 under 200 clients and 50 stalled connections", r.percentile(0.99),
            500, "ms");
  aim_below("slowest sync request under 200 clients and 50 stalled connections", r.slowest(),
            2000, "ms");
  aim_below("sync requests without a reply (lost) or not 200, under load",
            static_cast<double>(r.lost + r.failed), 1, "requests");
  return !r.latencies_ms.empty();
}

// Heads and bodies held in memory while they arrive, against the server's one budget for them
// all (256 MiB, ConnectionLimits::buffer_budget): 6,000 clients each stall just short of the
// 64 KiB head limit, and 16 more in the middle of a 16 MiB body, 600 MiB offered in all. What
// the budget has no room for is refused (503) and closed; the server's memory grows by the
// budget and no more.
bool held() {
  const int heads = 6000, bodies = 16;
  const size_t head_bytes = 63 * 1024, body_bytes = 15 << 20;
  const int64_t budget_mib = 256;
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  lim.rlim_cur = lim.rlim_max;
  setrlimit(RLIMIT_NOFILE, &lim);
  if (lim.rlim_cur < static_cast<rlim_t>(heads + bodies + 256)) {
    std::fprintf(stderr, "held: needs %d descriptors, has %llu\n", heads + bodies + 256,
                 static_cast<unsigned long long>(lim.rlim_cur));
    return false;
  }
  mt::TestServer s;
  mt::Account a = s.create_account();
  int64_t before = s.peak_rss_kib();
  std::vector<std::unique_ptr<mt::RawConnection>> conns;
  std::vector<const mt::RawConnection*> sent;
  const std::string stalled_head =
      "POST /api/v1/sync/pull HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Stall: " + std::string(head_bytes, 'h');
  // Signed in: a body this large is read only for a valid token.
  const std::string body_head = "POST /api/v1/sync/push HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                "Authorization: Bearer " + a.access +
                                "\r\nContent-Length: 16777216\r\n\r\n";
  const std::string body(body_bytes, 'b');
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < heads + bodies; ++i) {
    conns.push_back(std::make_unique<mt::RawConnection>(s.port()));
    // Refused ones stop taking bytes: that is the budget at work, not a failure.
    if (i < heads) {
      conns.back()->send_all(stalled_head);
    } else {
      conns.back()->send_all(body_head);
      conns.back()->send_all(body);
    }
    sent.push_back(conns.back().get());
  }
  if (!mt::server_read_all(s.port(), sent, std::chrono::seconds(60))) {
    std::fprintf(stderr, "held: the server never read what was sent\n");
    return false;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  int refused = 0;
  for (auto& c : conns) refused += c->readable() ? 1 : 0;
  double grown = static_cast<double>(s.peak_rss_kib() - before) / 1024;
  std::printf("held: %d stalled heads of %zu KiB and %d bodies stalled after %zu MiB, offered in "
              "%.1f s; %d refused as over the budget\n",
              heads, head_bytes / 1024, bodies, body_bytes >> 20, seconds, refused);
  aim_below("server memory grown by held heads and bodies (budget " + std::to_string(budget_mib) +
                " MiB)",
            grown, static_cast<double>(budget_mib) * 1.15, "MiB");
  aim_below("server peak resident memory with the budget full of bodies (VmHWM)",
            static_cast<double>(s.peak_rss_kib()) / 1024, mt::kStatedPeakMiB, "MiB");
  return true;
}

// Resident memory of a process after `settle` of quiet, in MiB: what it kept of a burst.
double rss_after(const mt::TestServer& s, std::chrono::milliseconds settle) {
  std::this_thread::sleep_for(settle);
  return static_cast<double>(s.rss_kib()) / 1024;
}

// The budget full of parses: 8 authenticated pushes at once, each 16 MiB of as many values as
// JSON packs in (an empty list, three bytes, takes some eighty parsed). Each parse stops at its
// number of values, and what the parses build is held from the same budget as the bodies: those
// it has no room for are refused (503). Then 8 pushes of 16 MiB of records (long texts) at once.
bool parses() {
  const int pushes = 8;
  mt::TestServer s;
  mt::Account a = s.create_account();
  json records = json::array();
  for (int i = 0; i < 64; ++i) {
    records.push_back({{"id", "long-" + std::to_string(i)},
                       {"content", std::string(250000, 'x')},
                       {"updated_at", 1797000000000LL + i}});
  }
  struct Burst {
    const char* what;
    std::string request;
  };
  const Burst bursts[] = {
      {"small values", post("/api/v1/sync/push", a.access, mt::many_small_values(16u << 20))},
      {"records", post("/api/v1/sync/push", a.access, json{{"tasks", records}}.dump())},
  };
  for (const auto& burst : bursts) {
    std::vector<int> statuses(pushes);
    std::vector<std::thread> senders;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < pushes; ++i) {
      senders.emplace_back([&, i] {
        mt::RawConnection c(s.port());
        c.send_all(burst.request);
        statuses[i] = c.read_reply(120s).status;
      });
    }
    for (auto& t : senders) t.join();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::map<int, int> by_status;
    for (int st : statuses) ++by_status[st];
    std::string counts;
    for (auto [st, n] : by_status) counts += " " + std::to_string(n) + " x " + std::to_string(st);
    std::printf("parses: %d pushes of 16 MiB of %s at once, over in %.1f s:%s\n", pushes,
                burst.what, seconds, counts.c_str());
    aim_below(std::string("server peak resident memory with the budget full of parses of ") +
                  burst.what + " (VmHWM)",
              static_cast<double>(s.peak_rss_kib()) / 1024, mt::kStatedPeakMiB, "MiB");
    aim_below(std::string("server resident memory 2 s after the pushes of ") + burst.what,
              rss_after(s, 2s), 64, "MiB");
  }
  return true;
}

// Opens `count` connections, sends `bytes` on each and waits until the server read them all.
std::vector<std::unique_ptr<mt::RawConnection>> send_on_many(const mt::TestServer& s, int count,
                                                             const std::string& bytes) {
  std::vector<std::unique_ptr<mt::RawConnection>> conns;
  std::vector<const mt::RawConnection*> sent;
  for (int i = 0; i < count; ++i) {
    conns.push_back(std::make_unique<mt::RawConnection>(s.port()));
    conns.back()->send_all(bytes);
    sent.push_back(conns.back().get());
  }
  if (!mt::server_read_all(s.port(), sent, std::chrono::seconds(60))) {
    throw std::runtime_error("the server never read what was sent");
  }
  return conns;
}

void aim_memory(const std::string& what, const mt::TestServer& s) {
  aim_below("server peak resident memory with " + what + " (VmHWM)",
            static_cast<double>(s.peak_rss_kib()) / 1024, mt::kStatedPeakMiB, "MiB");
  aim_below("server resident memory 2 s after " + what, rss_after(s, 2s),
            mt::kStatedAfterBurstMiB, "MiB");
}

// Heads whose fields cost far more than their bytes: 1,000 of 16,352 empty fields each, and
// 1,000 of as many fields as are taken, left waiting for their body.
bool heads() {
  const int count = 1000;
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  lim.rlim_cur = lim.rlim_max;
  setrlimit(RLIMIT_NOFILE, &lim);
  const struct {
    const char* what;
    std::string head;
  } shapes[] = {
      {"1,000 heads of 16,352 empty fields", mt::login_head_of_fields(16352, 0)},
      {"1,000 heads of 100 fields waiting for their body", mt::login_head_of_fields(98, 655)},
  };
  for (const auto& shape : shapes) {
    mt::TestServer s;
    {
      auto conns = send_on_many(s, count, shape.head);
      std::map<int, int> by_status;
      for (auto& c : conns) ++by_status[c->readable() ? c->read_reply(10s).status : 0];
      std::string counts;
      for (auto [st, n] : by_status) {
        counts += " " + std::to_string(n) + " x " + (st == 0 ? "waiting" : std::to_string(st));
      }
      std::printf("heads: %s:%s\n", shape.what, counts.c_str());
    }
    aim_memory(shape.what, s);
  }
  return true;
}

// Clients without a token holding all they may (mt::fill_budget_anonymously) beside a device
// that syncs.
bool anonymous() {
  mt::TestServer s;
  mt::Account a = s.create_account();
  {
    auto conns = mt::fill_budget_anonymously(s.port());
    const std::string bearer = "Authorization: Bearer " + a.access + "\r\n";
    const std::string device[] = {
        mt::http_request("GET", "/api/v1/devices", "", bearer),
        mt::http_request("POST", "/api/v1/sync/pull", R"({"since":0})", bearer),
        post("/api/v1/sync/push", a.access, push_body("beside-anonymous-", 0)),
    };
    int served = 0;
    for (const auto& request : device) {
      mt::RawConnection c(s.port());
      c.send_all(request);
      served += c.read_reply(10s).status == 200 ? 1 : 0;
    }
    std::map<int, int> by_status;
    for (auto& c : conns) ++by_status[c->readable() ? c->read_reply(10s).status : 0];
    std::string counts;
    for (auto [st, n] : by_status) {
      counts += " " + std::to_string(n) + " x " + (st == 0 ? "waiting" : std::to_string(st));
    }
    std::printf("anonymous: %zu clients without a token:%s\n", conns.size(), counts.c_str());
    aim_atleast("a valid device's GET, pull and push served beside anonymous clients", served, 3,
                "of 3");
  }
  aim_memory("anonymous clients beside a device", s);
  return true;
}

bool shapes() {
  mt::ShapeRunner runner;
  for (const mt::MemoryShape& shape : mt::memory_shapes()) {
    mt::ShapeResult r = runner.run(shape);
    std::map<int, int> by_status;
    for (const auto& reply : r.replies) ++by_status[reply.status];
    std::string counts;
    for (auto [st, n] : by_status) counts += " " + std::to_string(n) + " x " + std::to_string(st);
    std::printf("shapes: %s:%s\n", shape.name.c_str(), counts.c_str());
    aim_below("  peak resident memory (VmHWM)", static_cast<double>(r.peak_kib) / 1024,
              mt::kStatedPeakMiB, "MiB");
    aim_below("  resident memory 2 s after", static_cast<double>(r.after_kib) / 1024,
              mt::stated_after_mib(shape), "MiB");
    if (shape.holds_workers) {
      aim_below("  GET /settings/public meanwhile", r.plain_wait, mt::kPlainWaitSeconds, "s");
    }
  }
  return true;
}

// Seconds one push takes whose bases name `names` (one object of them): the time to read it.
double push_of_names(const mt::TestServer& s, const mt::Account& a,
                     const std::vector<std::string>& names) {
  const std::string request =
      post("/api/v1/sync/push", a.access, R"({"bases":{"tasks":)" + mt::object_of(names) + "}}");
  mt::RawConnection c(s.port());
  auto start = std::chrono::steady_clock::now();
  c.send_all(request);
  mt::Response r = c.read_reply(600s);
  if (r.status != 200) throw std::runtime_error("a push of many names: " + r.body.substr(0, 200));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds `request` takes while `beside` (sent first, each on a connection of its own) are
// being served; their replies are read after it.
double while_served(const mt::TestServer& s, const std::vector<std::string>& beside,
                    const std::function<bool()>& request, std::map<int, int>& beside_statuses) {
  std::vector<std::unique_ptr<mt::RawConnection>> conns;
  std::vector<const mt::RawConnection*> sent;
  for (const std::string& b : beside) {
    conns.push_back(std::make_unique<mt::RawConnection>(s.port()));
    conns.back()->send_all(b);
    sent.push_back(conns.back().get());
  }
  if (!mt::server_read_all(s.port(), sent, 60s)) {
    throw std::runtime_error("the server never read the requests");
  }
  auto start = std::chrono::steady_clock::now();
  bool ok = false;
  try {
    ok = request();
  } catch (const std::runtime_error&) {
    // No reply within the client's time-out: never answered, as far as the figure goes.
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (auto& c : conns) ++beside_statuses[c->read_reply(600s).status];
  return ok ? seconds : std::numeric_limits<double>::infinity();
}

std::string statuses_text(const std::map<int, int>& by_status) {
  std::string counts;
  for (auto [st, n] : by_status) counts += " " + std::to_string(n) + " x " + std::to_string(st);
  return counts;
}

// Reads whose cost the text decides, by an object's names or by how a stored record is shaped:
// 65,536 names chosen so that std::hash puts them in a few slots, against as many plain ones
// (best of three each); a plain GET while two weekly summaries and two calendar feeds read
// tasks whose content is an object of 31,000 names, on a server of four workers, all four held;
// another account's pull while a history restore brings such a task back.
bool stored_reads() {
  {
    mt::TestServer s;
    mt::Account a = s.create_account();
    const size_t count = 65536;  // an index of 131,072 slots: 17 bits
    // Names long enough that a body brings no more values than it may (one per 16 bytes).
    const std::string prefix = "name-of-a-record-";
    const std::vector<std::string> chosen = mt::names_in_few_slots(count, 17, 1024, prefix);
    const std::vector<std::string> plain = mt::plain_names(count, prefix);
    double chosen_s = 1e9, plain_s = 1e9;
    for (int run = 0; run < 3; ++run) {
      plain_s = std::min(plain_s, push_of_names(s, a, plain));
      chosen_s = std::min(chosen_s, push_of_names(s, a, chosen));
    }
    std::printf("stored: a push naming 65,536 plain names %.3f s, 65,536 chosen names %.3f s\n",
                plain_s, chosen_s);
    aim_below("65,536 names chosen against std::hash, read against as many plain names",
              chosen_s / plain_s, 10, "x");
  }
  {
    mt::TestServer s({"--threads", "4"});
    mt::Account a = s.create_account();
    mt::store_tasks_of_many_names(s, a, 4);
    const std::string feed = mt::new_feed_token(s, a);
    const std::string summary =
        post("/api/v1/ai/weekly-summary", a.access, "{}");
    const std::string calendar = mt::http_request("GET", "/api/v1/feed/" + feed + ".ics");
    std::map<int, int> by_status;
    double wait = while_served(s, {summary, calendar, summary, calendar},
                               [&] { return s.get("/settings/public").status == 200; }, by_status);
    std::printf("stored: 2 weekly summaries and 2 feeds of 4 tasks of 31,000 names on 4 "
                "workers:%s\n",
                statuses_text(by_status).c_str());
    aim_below("GET /settings/public beside summaries and feeds of 31,000-name records", wait,
              mt::kPlainWaitSeconds, "s");
  }
  {
    mt::TestServer s;
    mt::Account a = s.create_account(), other = s.create_account();
    mt::store_tasks_of_many_names(s, a, 1);
    json task = mt::make_task("wide-0", "", "", 2000);
    task["content"] = mt::many_names_object();
    task["content"]["000"] = 1;
    if (mt::push_one(s, a.access, "tasks", task).status != 200) return false;
    mt::Response listed = s.get("/history?entity=task&entity_id=wide-0", a.access);
    if (listed.status != 200 || listed.j["data"]["items"].empty()) return false;
    const std::string item = listed.j["data"]["items"][0]["id"].get<std::string>();
    if (mt::push_one(s, other.access, "tasks", mt::make_task("other-0", "x", "")).status != 200)
      return false;
    const std::string restore =
        post("/api/v1/history/" + item + "/restore", a.access, "{}");
    std::map<int, int> by_status;
    double wait = while_served(
        s, {restore},
        [&] { return s.post("/sync/pull", json{{"since", 0}}, other.access).status == 200; },
        by_status);
    std::printf("stored: a restore of a task of 31,000 names:%s\n",
                statuses_text(by_status).c_str());
    aim_below("another account's pull beside a restore of a 31,000-name record", wait,
              mt::kPlainWaitSeconds, "s");
  }
  return true;
}

// Slow readers that pipeline: each reply takes its client seconds to read, and every client has
// a dozen of them waiting. No connection may hold a worker for more than one reply while others
// wait, so a plain GET is answered within the time a few replies take, not after the readers'.
bool pipelined() {
  const int clients = 16, each = 12;
  mt::TempWebRoot web(mt::page_files());
  mt::TestServer s({"--web-root", web.path()});
  std::string requests;
  for (int i = 0; i < each; ++i) requests += mt::http_request("GET", mt::kScriptPath);
  std::vector<std::unique_ptr<mt::RawConnection>> conns;
  std::atomic<bool> stop{false};
  std::atomic<long> read_bytes{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < clients; ++i) {
    conns.push_back(std::make_unique<mt::RawConnection>(s.port()));
    int small = 64 * 1024;
    setsockopt(conns.back()->fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    conns.back()->send_all(requests);
    // About 200 KB/s: 20 KB every 100 ms.
    readers.emplace_back([&, fd = conns.back()->fd()] {
      std::vector<char> buf(20000);
      while (!stop) {
        ssize_t n = recv(fd, buf.data(), buf.size(), MSG_DONTWAIT);
        if (n == 0) break;
        if (n > 0) read_bytes += n;
        std::this_thread::sleep_for(100ms);
      }
    });
  }
  // The readers' socket buffers fill first; then every reply waits for its reader.
  std::this_thread::sleep_for(5s);
  double slowest = 0;
  int answered = 0;
  for (int i = 0; i < 5; ++i) {
    mt::RawConnection c(s.port());
    auto start = std::chrono::steady_clock::now();
    c.send_all(mt::http_request("GET", "/api/v1/settings/public"));
    answered += c.read_reply(120s).status == 200 ? 1 : 0;
    slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                                              start).count());
    std::this_thread::sleep_for(1s);
  }
  stop = true;
  for (auto& t : readers) t.join();
  std::printf("pipelined: %d clients pipelining %d GETs of the %zu-byte script at ~200 KB/s "
              "(%.1f MiB read); GET /settings/public answered %d of 5\n",
              clients, each, mt::kScriptBytes, static_cast<double>(read_bytes) / (1 << 20),
              answered);
  aim_below("slowest GET /settings/public beside 16 pipelining slow readers", slowest, 2, "s");
  return answered == 5;
}

// Six clients pulling an account of 2,000 tasks (some 4.4 MiB) over and over, each reading every
// pull whole, for MERIVANE_CHURN_SECONDS (default 15); then the same beside another account of
// the same size whose 140 connections each ask for its pull and read nothing, one of them closed
// and opened again every 10 ms. The parked pulls hold no database connection and count in their
// own account's share, and memory goes back to the system off the workers' path, so the pulls
// beside them take at most half as long again as alone. Measured (8 cores shared with other
// work, load 20-27): 1.0 and 1.2 times in two runs and 2.2 times in one (0.09-0.11 s alone), the
// ratio moving with how many cores the machine's other work leaves; 1.6 times (0.17 s alone,
// 0.29 s beside) when each parked pull read on a connection of its own and every 8 MiB freed
// trimmed the heap on a worker.
struct PullRun {
  std::vector<double> seconds;  // of each pull read whole
  int failed = 0;
};

PullRun pull_in_a_loop(int port, const std::string& token, int clients, double duration) {
  PullRun run;
  std::mutex mu;
  std::vector<std::thread> threads;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(duration);
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&] {
      httplib::Client c("127.0.0.1", port);
      c.set_read_timeout(60, 0);
      while (std::chrono::steady_clock::now() < end) {
        auto start = std::chrono::steady_clock::now();
        auto r = c.Post("/api/v1/sync/pull", {{"Authorization", "Bearer " + token}},
                        R"({"since":0})", "application/json");
        double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::lock_guard<std::mutex> lock(mu);
        if (r && r->status == 200 && r->body.size() > (4u << 20)) {
          run.seconds.push_back(took);
        } else {
          ++run.failed;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  std::sort(run.seconds.begin(), run.seconds.end());
  return run;
}

double median(const std::vector<double>& sorted) {
  return sorted.empty() ? std::numeric_limits<double>::infinity() : sorted[sorted.size() / 2];
}

bool churn() {
  const int kParked = 140;
  const char* env = std::getenv("MERIVANE_CHURN_SECONDS");
  const double seconds = env != nullptr ? std::atof(env) : 15;
  mt::TestServer s;
  mt::Account reader = s.create_account(), parker = s.create_account();
  if (!mt::store_tasks(s, reader.access, 2000, 2200) ||
      !mt::store_tasks(s, parker.access, 2000, 2200)) {
    std::fprintf(stderr, "churn: storing the accounts failed\n");
    return false;
  }
  PullRun alone = pull_in_a_loop(s.port(), reader.access, 6, seconds);

  const std::string pull = post("/api/v1/sync/pull", parker.access, R"({"since":0})");
  auto park = [&] {
    auto c = std::make_unique<mt::RawConnection>(s.port());
    int small = 4096;
    setsockopt(c->fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    c->send_all(pull);
    return c;
  };
  std::deque<std::unique_ptr<mt::RawConnection>> parked;
  for (int i = 0; i < kParked; ++i) parked.push_back(park());
  for (auto& c : parked) {
    if (!c->readable(60s)) {
      std::fprintf(stderr, "churn: a parked pull was never answered\n");
      return false;
    }
  }
  std::atomic<bool> stop{false};
  std::atomic<long> churned{0};
  std::thread churner([&] {
    while (!stop) {
      parked.pop_front();
      parked.push_back(park());
      ++churned;
      std::this_thread::sleep_for(10ms);
    }
  });
  PullRun beside = pull_in_a_loop(s.port(), reader.access, 6, seconds);
  stop = true;
  churner.join();

  std::printf("churn: alone %zu pulls of 4.4 MiB in %.0f s (median %.2f s, %d failed); beside "
              "140 parked pulls (%ld churned) %zu pulls (median %.2f s, slowest %.2f s, %d "
              "failed)\n",
              alone.seconds.size(), seconds, median(alone.seconds), alone.failed, churned.load(),
              beside.seconds.size(), median(beside.seconds),
              beside.seconds.empty() ? 0.0 : beside.seconds.back(), beside.failed);
  aim_below("pulls beside churning parked pulls, median against the same pulls alone",
            median(beside.seconds) / median(alone.seconds), 1.5, "x");
  return !alone.seconds.empty() && beside.failed == 0;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  std::set<std::string> chosen(argv + 1, argv + argc);
  auto wanted = [&](const char* name) { return chosen.empty() || chosen.count(name) > 0; };
  bool ok = true;
  try {
    if (wanted("small")) ok = small_requests() && ok;
    if (wanted("burst")) ok = pull_during_logins() && ok;
    if (wanted("load")) ok = load() && ok;
    if (wanted("held")) ok = held() && ok;
    if (wanted("parses")) ok = parses() && ok;
    if (wanted("heads")) ok = heads() && ok;
    if (wanted("anonymous")) ok = anonymous() && ok;
    if (wanted("shapes")) ok = shapes() && ok;
    if (wanted("stored")) ok = stored_reads() && ok;
    if (wanted("pipelined")) ok = pipelined() && ok;
    if (wanted("churn")) ok = churn() && ok;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "server-load bench: %s\n", e.what());
    return 1;
  }
  if (!ok) return 1;
  return aims_missed > 0 ? 3 : 0;
}
