// What a request makes the server hold, whatever its client sends or its account stores: shapes
// that grow with one token, with an object's names or with the stored data, each measured from
// /proc on the server as built, within the peak the README states and back under its figure 2 s
// after. No figure here is a speed goal but the one the README promises: a plain request is
// served within 2 s while objects of many names are read.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server_harness.h"
#include "sync_fixtures.h"

using mt::Account;
using mt::json;
using mt::Response;
using mt::TestServer;
using namespace std::chrono_literals;

namespace {

constexpr int64_t kMiB = 1024;  // in KiB, as the process reports memory
// README, "Memory": within 2 s of a burst the server is under this again.
constexpr int64_t kAfterBurstMiB = 64;
constexpr size_t kPushLimit = 16u << 20;
// A record's text near its 256 KiB limit.
constexpr size_t kLongText = 250000;
constexpr int kStoredTasks = 500;
constexpr int kHistoryItems = 200;
// With the trace the push leaves, history holds 50 versions of the task: all it keeps.
constexpr int kDenseVersions = 49;

// One request of a shape: all of a shape's go at once, each on a connection of its own, with the
// account's token.
struct Request {
  std::string method, path, body;
};

Response get(int port, const Request& r, const std::string& token) {
  // Replies built from stored rows may stream: the library reads either framing.
  httplib::Client c("127.0.0.1", port);
  c.set_read_timeout(120, 0);
  auto res = c.Get(r.path, {{"Authorization", "Bearer " + token}});
  Response out;
  if (!res) return out;
  out.status = res->status;
  out.body = res->body;
  out.j = json::parse(out.body, nullptr, false);
  return out;
}

// Resets the server's peak resident memory to what it holds now, so that a shape is measured
// apart from what came before it.
void reset_peak(const TestServer& s) {
  std::ofstream("/proc/" + std::to_string(s.pid()) + "/clear_refs") << "5";
}

// A body of `size` bytes holding one token of the rest: `open` + filler + `close`.
std::string one_token(const std::string& open, char filler, const std::string& close) {
  return open + std::string(kPushLimit - open.size() - close.size(), filler) + close;
}

// A push naming `size` bytes' worth of record ids in its bases: one object of some 470,000
// names.
std::string many_names(size_t size) {
  std::string body = R"({"bases":{"tasks":{)";
  char name[32];
  for (long i = 0; body.size() + 40 < size; ++i) {
    std::snprintf(name, sizeof name, "\"k%012ld\":1,", i);
    body += name;
  }
  return body + R"("last":1}}})";
}

std::string stored_id(int i) { return "stored-" + std::to_string(i); }

// The account's stored data: 500 tasks of 250 KB with a calendar feed; the newest 200 versions
// of four of them in history; and a task whose 49 earlier versions each hold 250 KB of empty
// lists (some six MiB each once read).
void store_fixture(TestServer& s, const Account& a) {
  for (int first = 0; first < kStoredTasks; first += 60) {
    std::vector<json> tasks;
    for (int i = first; i < std::min(first + 60, kStoredTasks); ++i) {
      tasks.push_back(mt::make_task(stored_id(i), "周会" + std::string(kLongText, 'x'), ""));
    }
    ASSERT_EQ(s.post("/sync/push", mt::one_batch("tasks", tasks), a.access).status, 200);
  }
  s.sql("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(kHistoryItems - 1) +
        ") INSERT INTO history (kind, record_id, owner_id, action, created_at, json) SELECT "
        "'task', 'stored-' || (i % 4), '" + a.user_id + "', 'update', 1000 + i, (SELECT json "
        "FROM records WHERE kind = 'task' AND id = 'stored-' || (i % 4)) FROM n");
  ASSERT_EQ(mt::push_one(s, a.access, "tasks", mt::make_task("dense", "a", "", 5000)).status, 200);
  s.sql("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(kDenseVersions - 1) +
        ") INSERT INTO history (kind, record_id, owner_id, action, created_at, json) SELECT "
        "'task', 'dense', '" + a.user_id + "', 'update', 2000 + i, json_set((SELECT json FROM "
        "records WHERE kind = 'task' AND id = 'dense'), '$.updated_at', 2000 + i, "
        "'$.subtasks', json('[' || replace(hex(zeroblob(83000)), '00', '[],') || '[]]')) FROM n");
}

// 500 small copies of the stored tasks, each on a base the server no longer holds: the reply
// returns every stored version to merge with.
std::string stale_push() {
  json tasks = json::array(), bases = json::object(), touched = json::object();
  for (int i = 0; i < kStoredTasks; ++i) {
    tasks.push_back({{"id", stored_id(i)}, {"content", "x"}, {"updated_at", 3000}});
    bases[stored_id(i)] = 1;
    touched[stored_id(i)] = json::array({"content"});
  }
  return json{{"tasks", tasks}, {"bases", {{"tasks", bases}}}, {"touched", {{"tasks", touched}}}}
      .dump();
}

// A small copy of the dense task on its oldest version in history: the push is judged against
// every version since.
std::string dense_push() {
  json task = mt::make_task("dense", "a", "", 9000, "2026-04-01");
  json body = mt::one_batch("tasks", {task});
  body["bases"] = {{"tasks", {{"dense", 2000}}}};
  body["touched"] = {{"tasks", {{"dense", {"content", "date"}}}}};
  return body.dump();
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct Shape {
  std::string name;
  int copies;  // of `request`, sent at once
  Request request;
  std::set<int> statuses;  // each reply's is one of these
  // Checks a reply answered 200, when given.
  std::function<void(const Response&)> whole = nullptr;
  // Runs on a server of four workers, without the stored data, where a plain request must be
  // served within 2 s while the shape's requests are read.
  bool holds_workers = false;
};

}  // namespace

TEST(Memory, EveryShapeStaysWithinTheStatedPeakAndGoesBackAfter) {
  const std::string feed_token_marker = "{feed}";
  const std::string long_string = one_token(R"({"tasks":[{"id":"big","content":")", 'x', R"("}]})");
  const std::string long_number = one_token(R"({"tasks":[{"id":"big","n":1)", '1', R"(}]})");
  const std::string open_string = one_token(R"({"tasks":[{"id":"big","content":")", 'x', "");
  const std::string names = many_names(8u << 20);
  auto history_whole = [](const Response& r) {
    EXPECT_EQ(r.j["data"]["items"].size(), static_cast<size_t>(kHistoryItems));
  };
  const std::vector<Shape> shapes = {
      {"8 pushes of one 16 MiB string", 8, {"POST", "/api/v1/sync/push", long_string}, {200, 503}},
      {"8 pushes of one 16 MiB number", 8, {"POST", "/api/v1/sync/push", long_number}, {400, 503}},
      {"8 pushes of one open 16 MiB string", 8, {"POST", "/api/v1/sync/push", open_string},
       {400, 503}},
      {"16 pushes of one open 16 MiB string", 16, {"POST", "/api/v1/sync/push", open_string},
       {400, 503}},
      {"4 pushes of an object of 470,000 names", 4, {"POST", "/api/v1/sync/push", names},
       {200, 503}, nullptr, true},
      {"a history of 200 versions of 250 KB", 1, {"GET", "/api/v1/history", ""}, {200},
       history_whole},
      {"4 such histories at once", 4, {"GET", "/api/v1/history", ""}, {200}, history_whole},
      {"4 calendar feeds of 501 tasks of 250 KB", 4,
       {"GET", "/api/v1/feed/" + feed_token_marker + ".ics", ""}, {200},
       [](const Response& r) { EXPECT_EQ(count_of(r.body, "BEGIN:VEVENT"), 501u); }},
      {"8 searches finding 100 tasks of 250 KB", 8,
       {"GET", "/api/v1/search?q=%E5%91%A8%E4%BC%9A&limit=100", ""}, {200},
       [](const Response& r) { EXPECT_EQ(r.j["data"]["tasks"].size(), 100u); }},
      {"a push of 500 records on stale bases, 250 KB each stored", 1,
       {"POST", "/api/v1/sync/push", stale_push()}, {200},
       [](const Response& r) {
         EXPECT_EQ(r.j["data"]["tasks"].size(), static_cast<size_t>(kStoredTasks));
       }},
      {"a small push on a base 49 versions of 250 KB of small values back", 1,
       {"POST", "/api/v1/sync/push", dense_push()}, {200},
       [](const Response& r) {
         EXPECT_EQ(r.j["data"]["changed"]["tasks"]["dense"]["since"], 2000) << r.body.substr(0, 300);
       }},
  };

  std::unique_ptr<TestServer> stored, four_workers;
  Account stored_account, workers_account;
  std::string feed_token;
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    if (shape.holds_workers && !four_workers) {
      four_workers = std::make_unique<TestServer>(std::vector<std::string>{"--threads", "4"});
      workers_account = four_workers->create_account();
    }
    if (!shape.holds_workers && !stored) {
      stored = std::make_unique<TestServer>();
      stored_account = stored->create_account();
      ASSERT_NO_FATAL_FAILURE(store_fixture(*stored, stored_account));
      feed_token = stored->post("/feed/token", json::object(), stored_account.access)
                       .j["data"]["token"].get<std::string>();
    }
    TestServer& s = shape.holds_workers ? *four_workers : *stored;
    const Account& a = shape.holds_workers ? workers_account : stored_account;
    Request request = shape.request;
    if (auto at = request.path.find(feed_token_marker); at != std::string::npos)
      request.path.replace(at, feed_token_marker.size(), feed_token);

    reset_peak(s);
    std::vector<Response> replies(shape.copies);
    std::vector<std::thread> readers;
    if (request.method == "GET") {
      for (int i = 0; i < shape.copies; ++i) {
        readers.emplace_back([&, i] { replies[i] = get(s.port(), request, a.access); });
      }
    } else {
      std::vector<std::unique_ptr<mt::RawConnection>> conns;
      std::vector<const mt::RawConnection*> sent;
      for (int i = 0; i < shape.copies; ++i) {
        conns.push_back(std::make_unique<mt::RawConnection>(s.port()));
        // A refused body may be cut off once the reply is out; the reply is what counts.
        conns.back()->send_all(mt::http_request(request.method, request.path, request.body,
                                                "Authorization: Bearer " + a.access + "\r\n"));
        sent.push_back(conns.back().get());
      }
      if (shape.holds_workers) {
        // Every body is in and the workers are reading them: a plain request still gets one.
        ASSERT_TRUE(mt::server_read_all(s.port(), sent, 30s));
        auto start = std::chrono::steady_clock::now();
        Response plain = s.get("/settings/public");
        double waited =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(plain.status, 200);
        EXPECT_LT(waited, 2.0) << "GET /settings/public waited " << waited << " s";
      }
      for (int i = 0; i < shape.copies; ++i) {
        readers.emplace_back([&, i, c = std::move(conns[i])] { replies[i] = c->read_reply(120s); });
      }
    }
    for (auto& t : readers) t.join();
    for (const Response& r : replies) {
      EXPECT_TRUE(shape.statuses.count(r.status)) << r.status << " " << r.body.substr(0, 200);
      if (r.status == 200 && shape.whole) shape.whole(r);
    }
    const int64_t peak = s.peak_rss_kib();
    std::this_thread::sleep_for(2s);
    const int64_t after = s.rss_kib();
    std::printf("  %-66s peak %4ld MiB, 2 s after %3ld MiB\n", shape.name.c_str(),
                static_cast<long>(peak / kMiB), static_cast<long>(after / kMiB));
    if (mt::own_server_build()) {
      EXPECT_LE(peak, mt::kStatedPeakMiB * kMiB);
      EXPECT_LE(after, kAfterBurstMiB * kMiB);
    }
  }
}
