#include "memory_shapes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <thread>

#include "sync_fixtures.h"

namespace mt {
namespace {

using namespace std::chrono_literals;

constexpr size_t kPushLimit = 16u << 20;
// A record's text near its 256 KiB limit.
constexpr size_t kLongText = 250000;
constexpr int kStoredTasks = 500;
constexpr int kHistoryItems = 200;
// With the trace the push leaves, history holds 50 versions of the task: all it keeps.
constexpr int kDenseVersions = 49;
const std::string kFeedMarker = "{feed}";

Response get(int port, const ShapeRequest& r, const std::string& token) {
  // Replies built from stored rows may stream: the library reads either framing.
  httplib::Client c("127.0.0.1", port);
  c.set_read_timeout(120, 0);
  return reply_of(c.Get(r.path, {{"Authorization", "Bearer " + token}}));
}

// A push body of 16 MiB holding one token of the rest: `open` + filler + `close`.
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

void require(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error("memory shapes: " + what);
}

// The account's stored data: 500 tasks of 250 KB with a calendar feed; the newest 200 versions
// of four of them in history; and a task whose 49 earlier versions each hold 250 KB of empty
// lists (some six MiB each once read).
void store_fixture(TestServer& s, const Account& a) {
  for (int first = 0; first < kStoredTasks; first += 60) {
    std::vector<json> tasks;
    for (int i = first; i < std::min(first + 60, kStoredTasks); ++i) {
      tasks.push_back(make_task(stored_id(i), "周会" + std::string(kLongText, 'x'), ""));
    }
    require(s.post("/sync/push", one_batch("tasks", tasks), a.access).status == 200,
            "storing the tasks");
  }
  s.sql("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(kHistoryItems - 1) +
        ") INSERT INTO history (kind, record_id, owner_id, action, created_at, json) SELECT "
        "'task', 'stored-' || (i % 4), '" +
        a.user_id +
        "', 'update', 1000 + i, (SELECT json "
        "FROM records WHERE kind = 'task' AND id = 'stored-' || (i % 4)) FROM n");
  require(push_one(s, a.access, "tasks", make_task("dense", "a", "", 5000)).status == 200,
          "storing the task of many versions");
  s.sql("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(kDenseVersions - 1) +
        ") INSERT INTO history (kind, record_id, owner_id, action, created_at, json) SELECT "
        "'task', 'dense', '" +
        a.user_id +
        "', 'update', 2000 + i, json_set((SELECT json FROM "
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

// A small copy of the task of many versions on the oldest of them: the push is judged against
// every version since.
std::string dense_push() {
  json body = one_batch("tasks", {make_task("dense", "a", "", 9000, "2026-04-01")});
  body["bases"] = {{"tasks", {{"dense", 2000}}}};
  body["touched"] = {{"tasks", {{"dense", {"content", "date"}}}}};
  return body.dump();
}

// What the server held at its peak, 2 s after the shape's clients were done, and once it had
// given back down to the stated figure: a machine busy with other work may take the server longer
// than 2 s to get there, so it is waited for (a minute at most).
void measure(const TestServer& s, const MemoryShape& shape, ShapeResult& result) {
  result.peak_kib = s.peak_rss_kib();
  std::this_thread::sleep_for(2s);
  result.after_kib = s.rss_kib();
  const int64_t stated_kib = stated_after_mib(shape) * 1024;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  result.settled_kib = result.after_kib;
  while (result.settled_kib > stated_kib && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
    result.settled_kib = s.rss_kib();
  }
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

Response reply_of(const httplib::Result& res) {
  Response out;
  if (!res) return out;
  out.status = res->status;
  out.body = res->body;
  out.j = json::parse(out.body, nullptr, false);
  return out;
}

void reset_peak(const TestServer& s) {
  std::ofstream("/proc/" + std::to_string(s.pid()) + "/clear_refs") << "5";
}

std::vector<MemoryShape> memory_shapes() {
  const std::string push = "/api/v1/sync/push";
  const std::string long_string = one_token(R"({"tasks":[{"id":"big","content":")", 'x', R"("}]})");
  const std::string long_number = one_token(R"({"tasks":[{"id":"big","n":1)", '1', R"(}]})");
  const std::string open_string = one_token(R"({"tasks":[{"id":"big","content":")", 'x', "");
  auto history_whole = [](const Response& r) {
    ASSERT_TRUE(r.j.is_object()) << r.body.substr(0, 200);
    EXPECT_EQ(r.j["data"]["items"].size(), static_cast<size_t>(kHistoryItems));
  };
  return {
      {"8 pushes of one 16 MiB string", 8, {"POST", push, long_string}, {200, 503}},
      {"8 pushes of one 16 MiB number", 8, {"POST", push, long_number}, {400, 503}},
      {"8 pushes of one open 16 MiB string", 8, {"POST", push, open_string}, {400, 503}},
      {"16 pushes of one open 16 MiB string", 16, {"POST", push, open_string}, {400, 503}},
      {"4 pushes of an object of 470,000 names",
       4,
       {"POST", push, many_names(8u << 20)},
       {200, 503},
       nullptr,
       true},
      {"a history of 200 versions of 250 KB",
       1,
       {"GET", "/api/v1/history", ""},
       {200},
       history_whole},
      {"4 such histories at once", 4, {"GET", "/api/v1/history", ""}, {200}, history_whole},
      {"4 calendar feeds of 501 tasks of 250 KB",
       4,
       {"GET", "/api/v1/feed/" + kFeedMarker + ".ics", ""},
       {200},
       [](const Response& r) { EXPECT_EQ(count_of(r.body, "BEGIN:VEVENT"), 501u); }},
      {"8 searches finding 100 tasks of 250 KB",
       8,
       {"GET", "/api/v1/search?q=%E5%91%A8%E4%BC%9A&limit=100", ""},
       {200},
       [](const Response& r) {
         ASSERT_TRUE(r.j.is_object()) << r.body.substr(0, 200);
         EXPECT_EQ(r.j["data"]["tasks"].size(), 100u);
       }},
      {"a push of 500 records on stale bases, 250 KB each stored",
       1,
       {"POST", push, stale_push()},
       {200},
       [](const Response& r) {
         ASSERT_TRUE(r.j.is_object()) << r.body.substr(0, 200);
         EXPECT_EQ(r.j["data"]["tasks"].size(), static_cast<size_t>(kStoredTasks));
       }},
      {"a small push on a base 49 versions of 250 KB of small values back",
       1,
       {"POST", push, dense_push()},
       {200},
       [](const Response& r) {
         ASSERT_TRUE(r.j.is_object()) << r.body.substr(0, 200);
         EXPECT_EQ(r.j["data"]["changed"]["tasks"]["dense"]["since"], 2000)
             << r.body.substr(0, 300);
       }},
  };
}

TestServer& ShapeRunner::server_for(const MemoryShape& shape, Account*& account) {
  if (shape.holds_workers) {
    if (!four_workers_) {
      four_workers_ = std::make_unique<TestServer>(std::vector<std::string>{"--threads", "4"});
      workers_account_ = four_workers_->create_account();
    }
    account = &workers_account_;
    return *four_workers_;
  }
  if (!stored_) {
    stored_ = std::make_unique<TestServer>();
    stored_account_ = stored_->create_account();
    store_fixture(*stored_, stored_account_);
    feed_token_ = stored_->post("/feed/token", json::object(), stored_account_.access)
                      .j["data"]["token"]
                      .get<std::string>();
  }
  account = &stored_account_;
  return *stored_;
}

int64_t stated_after_mib(const MemoryShape& shape) {
  const bool on_stored_data = (!shape.load && !shape.holds_workers) || shape.large_reads;
  return on_stored_data ? 96 : kStatedAfterBurstMiB;
}

ShapeResult ShapeRunner::run(const MemoryShape& shape) {
  ShapeResult result;
  if (shape.load) {
    TestServer s(shape.flags);
    shape.load(s);
    measure(s, shape, result);
    return result;
  }
  Account* a = nullptr;
  TestServer& s = server_for(shape, a);
  ShapeRequest request = shape.request;
  if (auto at = request.path.find(kFeedMarker); at != std::string::npos)
    request.path.replace(at, kFeedMarker.size(), feed_token_);

  reset_peak(s);
  result.replies.resize(shape.copies);
  std::vector<std::thread> readers;
  if (request.method == "GET") {
    for (int i = 0; i < shape.copies; ++i) {
      readers.emplace_back([&, i] { result.replies[i] = get(s.port(), request, a->access); });
    }
  } else {
    std::vector<std::unique_ptr<RawConnection>> conns;
    std::vector<const RawConnection*> sent;
    for (int i = 0; i < shape.copies; ++i) {
      conns.push_back(std::make_unique<RawConnection>(s.port()));
      // A refused body may be cut off once the reply is out; the reply is what counts.
      conns.back()->send_all(http_request(request.method, request.path, request.body,
                                          "Authorization: Bearer " + a->access + "\r\n"));
      sent.push_back(conns.back().get());
    }
    if (shape.holds_workers) {
      // Every body is in and the workers are reading them: a plain request still gets one.
      require(server_read_all(s.port(), sent, 30s), "the server never read the bodies");
      auto start = std::chrono::steady_clock::now();
      bool served = false;
      try {
        served = s.get("/settings/public").status == 200;
      } catch (const std::runtime_error&) {
        // No reply within the client's time-out: never served, as far as the figure goes.
      }
      result.plain_wait =
          served ? std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
                 : std::numeric_limits<double>::infinity();
    }
    for (int i = 0; i < shape.copies; ++i) {
      readers.emplace_back(
          [&, i, c = std::move(conns[i])] { result.replies[i] = c->read_reply(120s); });
    }
  }
  for (auto& t : readers) t.join();
  measure(s, shape, result);
  return result;
}

}  // namespace mt
