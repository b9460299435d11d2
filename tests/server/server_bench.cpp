// Figures for the sync server beside its yardsticks, in one run on this machine (run by
// bench/server/run, never as a test): a push of 500 records and a pull of 10,000 through the
// project's server, through a minimal server on a common HTTP library (cpp-httplib) and SQLite
// (bench/server/minimal_sync.*), and as bare SQLite work; then the server's memory for a pull
// of 50,000. A push of new records is sent as the page sends it (every record named in "bases"
// with 0), and the minimal server and bare SQLite write the same rows the project's server
// writes for it (the record in a table with the same keys, and what the device wrote, under the
// same ids), all three in WAL with synchronous NORMAL and a checkpoint once the log holds 1000
// pages (the project's server runs it on a thread of its own, the others inside the commit).
// A push body whose records sit under a name no list has shows what carrying and parsing a push
// costs each server apart from storing it. Only ratios are aims: the machine is shared, so
// absolute times drift from run to run while rounds taken in turn drift together.
//
// Where a push's time went (perf on the server over 120 pushes beside the minimal server, and
// its CPU time and page faults from /proc): storing the same bytes, both spent about the same
// CPU per push (25-36 ms each under a load average near 30); the project's server lost the time
// around it. A fresh worker's malloc arena for each request made three times the page faults
// (340-450 per push against 130-170 on a fresh server; faults cost much on this virtual
// machine): the threads now share two arenas. SQLite's automatic checkpoint ran inside the
// commit that crossed the threshold (12 % of the push's samples). The JSON reader copied the
// list of 500 records at each later name of the body (its parse took 8.5 ms, now 3.9 ms). One
// SELECT per record read back the row of what the device wrote just after writing it. Left
// beside the minimal server: the poller hands each request to a worker (one more wake-up).
//
// Then the calendar feed of an account of 10 tasks, on a server holding nothing else and on one
// where another account stores 40,000 tasks: what one account's feed costs is set by what it
// holds.
//
// Last, "忘记密码" for registered and unknown addresses in turn: the reply must not tell them
// apart by its time either.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "minimal_sync.h"
#include "server_harness.h"

using mt::json;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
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

// As the page pushes new records: each named in "bases" with 0 (never had from the server), so
// the server files what the device wrote and answers "yours" beside the stored texts.
std::string push_body(const std::string& prefix, int count) {
  json b = {{"tasks", json::array()},           {"anniversaries", json::array()},
            {"reminders", json::array()},       {"notes", json::array()},
            {"class_schedules", json::array()}, {"habits", json::array()},
            {"focus_sessions", json::array()},  {"bases", {{"tasks", json::object()}}},
            {"touched", json::object()}};
  for (int i = 0; i < count; ++i) {
    std::string id = prefix + std::to_string(i);
    b["tasks"].push_back(task(id, i));
    b["bases"]["tasks"][id] = 0;
  }
  return b.dump();
}

struct Http {
  httplib::Client client;
  httplib::Headers auth;
  Http(int port, const std::string& token) : client("127.0.0.1", port) {
    client.set_keep_alive(true);
    // Without it the client's own delayed-ACK stall, not the server, dominates a large reply.
    client.set_tcp_nodelay(true);
    client.set_read_timeout(60, 0);
    auth = {{"Authorization", "Bearer " + token}};
  }
  // The time until the whole reply is in; the reply is checked only afterwards, so the figure
  // holds no parse of it.
  double post(const std::string& path, const std::string& body, std::string* reply = nullptr) {
    auto t0 = Clock::now();
    auto r = client.Post(path, auth, body, "application/json");
    double ms = ms_since(t0);
    if (!r || r->status != 200)
      throw std::runtime_error(path + " failed: " + (r ? std::to_string(r->status) : "no reply"));
    if (reply) *reply = std::move(r->body);
    return ms;
  }
};

size_t task_count(const std::string& reply) {
  return json::parse(reply)["data"]["tasks"].size();
}

// A push reply names every record it stored twice: its stored text and what the device wrote.
bool answers_push(const std::string& reply, size_t count) {
  json data = json::parse(reply)["data"];
  return data["tasks"].size() == count && data["yours"]["tasks"].size() == count;
}

int64_t status_kib(int pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1));
  }
  return -1;
}

int aims_missed = 0;

void aim_below(const std::string& what, double value, double aim, const char* unit,
               const char* fmt = "%.2f") {
  if (!(value < aim)) ++aims_missed;
  char v[32], a[32];
  std::snprintf(v, sizeof v, fmt, value);
  std::snprintf(a, sizeof a, fmt, aim);
  std::printf("AIM %s %s: %s %s (aim < %s %s)\n", value < aim ? "met   " : "MISSED", what.c_str(),
              v, unit, a, unit);
}

// The calendar feed of an account of 10 tasks on a server of its own, fetched and checked.
class TenTaskFeed {
 public:
  explicit TenTaskFeed(mt::TestServer& s) : client_("127.0.0.1", s.port()) {
    mt::Account mine = s.create_account();
    Http(s.port(), mine.access).post("/api/v1/sync/push", push_body("mine-", 10));
    mt::Response made = s.post_raw("/feed/token", "", mine.access);
    if (made.status != 200) throw std::runtime_error("feed token: " + made.body);
    path_ = "/api/v1/feed/" + made.j["data"]["token"].get<std::string>() + ".ics";
    client_.set_keep_alive(true);
    client_.set_tcp_nodelay(true);
    client_.set_read_timeout(60, 0);
  }
  // The time until the whole feed is in; its 10 events are counted only afterwards.
  double fetch() {
    auto t0 = Clock::now();
    auto r = client_.Get(path_);
    double ms = ms_since(t0);
    size_t events = 0;
    for (size_t at = 0; r && (at = r->body.find("BEGIN:VEVENT", at)) != std::string::npos; ++at)
      ++events;
    if (!r || r->status != 200 || events != 10)
      throw std::runtime_error("the feed held " + std::to_string(events) + " events");
    return ms;
  }

 private:
  httplib::Client client_;
  std::string path_;
};

// The feed of an account of 10 tasks: its median time on a server holding nothing else, and on
// one where another account has pushed 40,000 tasks, fetched in turn.
std::pair<double, double> feed_medians_beside_others() {
  mt::TestServer empty, full;
  TenTaskFeed alone(empty), beside(full);
  mt::Account other = full.create_account();
  Http theirs(full.port(), other.access);
  for (int batch = 0; batch < 80; ++batch)
    theirs.post("/api/v1/sync/push", push_body("theirs-" + std::to_string(batch) + "-", 500));
  std::vector<double> alone_ms, beside_ms;
  for (int round = 0; round < 200; ++round) {
    alone_ms.push_back(alone.fetch());
    beside_ms.push_back(beside.fetch());
  }
  return {median(alone_ms), median(beside_ms)};
}

// "忘记密码" for a registered address and for an unknown one, in turn (each registered address
// once, so none is throttled): the median reply time of each, captcha solved beforehand.
std::pair<double, double> forgot_password_medians(int rounds) {
  mt::TestServer s;
  std::vector<std::string> registered;
  for (int i = 0; i < rounds; ++i) registered.push_back(s.create_account().email);
  std::vector<double> known, unknown;
  auto time_forgot = [&s](const std::string& email) {
    json body = {{"email", email}, {"captcha_id", s.solve_captcha()}};
    auto t0 = Clock::now();
    mt::Response r = s.post("/auth/forgot-password", body);
    double ms = ms_since(t0);
    if (r.status != 200) throw std::runtime_error("forgot-password: " + r.body);
    return ms;
  };
  for (int i = 0; i < rounds; ++i) {
    // Which goes first alternates, so drift over the run falls on both alike.
    if (i % 2) unknown.push_back(time_forgot(mt::unique_email("nobody")));
    known.push_back(time_forgot(registered[i]));
    if (i % 2 == 0) unknown.push_back(time_forgot(mt::unique_email("nobody")));
  }
  return {median(known), median(unknown)};
}

}  // namespace

int main() try {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("server-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  struct Cleanup {
    fs::path dir;
    ~Cleanup() { fs::remove_all(dir); }
  } cleanup{dir};

  const fs::path project_dir = dir / "project";
  fs::create_directories(project_dir);
  auto s = std::make_unique<mt::TestServer>(std::vector<std::string>{}, project_dir.string());
  mt::Account a = s->create_account();
  const std::string minimal_token = "bench-token";
  bench::MinimalServer minimal((dir / "minimal.sqlite").string(), minimal_token, a.user_id,
                               a.device_id);
  bench::RecordsDb raw((dir / "raw.sqlite").string());
  Http project(s->port(), a.access);
  Http small(minimal.port(), minimal_token);

  // Push of 500 new records, 20 rounds, the three in turn.
  const int rounds = 20;
  std::vector<double> push_project, push_minimal, push_raw;
  for (int round = 0; round < rounds; ++round) {
    std::string body = push_body("p" + std::to_string(round) + "-", 500);
    std::string reply, small_reply;
    push_project.push_back(project.post("/api/v1/sync/push", body, &reply));
    push_minimal.push_back(small.post("/push", body, &small_reply));
    if (!answers_push(reply, 500) || !answers_push(small_reply, 500))
      throw std::runtime_error("push reply lacks records");
    auto t0 = Clock::now();
    raw.insert(a.user_id, a.device_id, body);
    push_raw.push_back(ms_since(t0));
  }

  // The same body carrying no record (the 500 under a name no list has): what carrying and
  // parsing it costs each server, beside the push.
  std::vector<double> carry_project, carry_minimal;
  {
    std::string body = push_body("c-", 500);
    body.replace(body.find("\"tasks\""), 7, "\"ignore\"");
    for (int round = 0; round < rounds; ++round) {
      carry_project.push_back(project.post("/api/v1/sync/push", body));
      carry_minimal.push_back(small.post("/push", body));
    }
  }

  // Pull of the 10,000 records pushed above, from 0 each time. Bare SQLite selects the same rows
  // and splices their stored texts into one reply, as a server holding each record's text can.
  std::vector<double> pull_project, pull_minimal, pull_raw;
  size_t pulled = 0, bytes = 0;
  for (int round = 0; round < 15; ++round) {
    std::string reply;
    pull_project.push_back(project.post("/api/v1/sync/pull", R"({"since":0})", &reply));
    if (round == 0) pulled = task_count(reply), bytes = reply.size();
    pull_minimal.push_back(small.post("/pull", R"({"since":0})"));
    auto t0 = Clock::now();
    std::string list = raw.select(a.user_id, 0);
    pull_raw.push_back(ms_since(t0));
    if (round == 0 && task_count(R"({"data":{"tasks":)" + list + "}}") != 10000)
      throw std::runtime_error("the bare select spliced a list of another length");
  }
  if (pulled != 10000) throw std::runtime_error("pull returned " + std::to_string(pulled));

  // The server's memory for one pull of 50,000 tasks: its peak resident size over a pull from
  // 0, in a server started afresh on the same data, so the figure holds the pull alone and not
  // what the pushes before it left behind.
  for (int round = rounds; round < 100; ++round)
    project.post("/api/v1/sync/push", push_body("p" + std::to_string(round) + "-", 500));
  int64_t rss_after_pushes = status_kib(s->pid(), "VmRSS");
  s.reset();
  s = std::make_unique<mt::TestServer>(std::vector<std::string>{}, project_dir.string());
  Http fresh(s->port(), a.access);
  int64_t rss_before = status_kib(s->pid(), "VmRSS");
  std::string big;
  double pull_big_ms = fresh.post("/api/v1/sync/pull", R"({"since":0})", &big);
  int64_t peak = status_kib(s->pid(), "VmHWM");
  size_t big_count = task_count(big);
  if (big_count != 50000) throw std::runtime_error("pull returned " + std::to_string(big_count));

  std::printf("%-44s %10s %10s %10s\n", "median ms (same run, rounds in turn)", "project",
              "minimal", "raw SQLite");
  std::printf("%-44s %10.2f %10.2f %10.2f\n", "push 500 new records (raw: parse + insert)",
              median(push_project), median(push_minimal), median(push_raw));
  std::printf("%-44s %10.2f %10.2f\n", "push body of 500 records, none in a list",
              median(carry_project), median(carry_minimal));
  std::printf("%-44s %10.2f %10.2f %10.2f\n", "pull 10,000 records (raw: select + splice)",
              median(pull_project), median(pull_minimal), median(pull_raw));
  std::printf("pull reply: %zu records, %.1f MiB\n", pulled, static_cast<double>(bytes) / (1 << 20));
  std::printf("server RSS after 50,000 pushed: %.1f MiB\n", rss_after_pushes / 1024.0);
  std::printf("pull of 50,000: %.0f ms, %.1f MiB reply; fresh server RSS %.1f MiB before, "
              "peak %.1f MiB\n",
              pull_big_ms, static_cast<double>(big.size()) / (1 << 20), rss_before / 1024.0,
              peak / 1024.0);

  aim_below("push of 500 records, project server / raw SQLite parse + insert (median ratio)",
            median(push_project) / median(push_raw), 3, "x");
  aim_below("push of 500 records, project server / minimal server (median ratio)",
            median(push_project) / median(push_minimal), 1.1, "x");
  aim_below("pull of 10,000 records, project server / raw SQLite select splicing the stored "
            "texts into one reply (median ratio)",
            median(pull_project) / median(pull_raw), 1.5, "x");
  std::printf("     (pull of 10,000, project server / minimal server: %.2fx)\n",
              median(pull_project) / median(pull_minimal));
  aim_below("pull of 50,000 tasks, server peak resident memory during the pull", peak / 1024.0,
            64, "MiB", "%.1f");

  s.reset();
  auto [feed_alone_ms, feed_beside_ms] = feed_medians_beside_others();
  std::printf("feed of an account of 10 tasks, median ms: %.2f alone on the server, %.2f beside "
              "40,000 tasks of another account\n",
              feed_alone_ms, feed_beside_ms);
  aim_below("feed of an account of 10 tasks beside 40,000 tasks of another / on a server holding "
            "nothing else (median ratio)",
            feed_beside_ms / feed_alone_ms, 3, "x");

  auto [known_ms, unknown_ms] = forgot_password_medians(40);
  std::printf("忘记密码 median ms: registered address %.2f, unknown address %.2f\n", known_ms,
              unknown_ms);
  aim_below("忘记密码, slower over faster of registered and unknown addresses (median ratio)",
            std::max(known_ms, unknown_ms) / std::min(known_ms, unknown_ms), 1.2, "x");
  return aims_missed > 0 ? 3 : 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "server bench: %s\n", e.what());
  return 1;
}
