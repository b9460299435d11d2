// What a request or a load of clients makes the server hold, whatever its clients send or its
// account stores: heads of many fields and clients without a token, each load on a server of
// its own, and shapes that grow with one token, with an object's names or with the stored data
// (memory_shapes.h), each measured from /proc on the server as built, within the peak the README
// states and back under its figure 2 s after. What the clients are answered is checked on the
// way. No figure here is a speed goal but the one the README promises: a plain request is served
// within 2 s while objects of many names are read.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "memory_shapes.h"
#include "stored_read_shapes.h"
#include "sync_fixtures.h"
#include "web_root.h"

using mt::Account;
using mt::json;
using mt::RawConnection;
using mt::Response;
using mt::TestServer;
using namespace std::chrono_literals;

namespace {

constexpr int64_t kMiB = 1024;  // in KiB, as the process reports memory
constexpr int kHeads = 1000;

using Connections = std::vector<std::unique_ptr<RawConnection>>;

void allow_descriptors(size_t n) {
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  lim.rlim_cur = lim.rlim_max;
  setrlimit(RLIMIT_NOFILE, &lim);
  ASSERT_GE(lim.rlim_cur, n + 256) << "too few descriptors for the clients";
}

// Opens `count` connections and sends `bytes` on each, then waits until the server has read all
// of it (or refused it).
Connections send_on_many(TestServer& s, int count, const std::string& bytes) {
  Connections conns;
  std::vector<const RawConnection*> sent;
  for (int i = 0; i < count; ++i) {
    conns.push_back(std::make_unique<RawConnection>(s.port()));
    conns.back()->send_all(bytes);
    sent.push_back(conns.back().get());
  }
  EXPECT_TRUE(mt::server_read_all(s.port(), sent, 60s)) << "the server never read the heads";
  return conns;
}

// Heads of 16,352 empty fields (64 KiB each): refused for their number of fields, so none
// holds its fields while it waits for a body.
void heads_of_empty_fields(TestServer& s) {
  const std::string head = mt::login_head_of_fields(16352, 0);
  ASSERT_LE(head.size(), 64u * 1024);
  Connections conns = send_on_many(s, kHeads, head);
  auto deadline = std::chrono::steady_clock::now() + 30s;
  int refused = 0;
  for (auto& c : conns) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    Response r = c->read_reply(std::max(left, 1ms));
    if (r.status == 431 && r.j.value("error_code", "") == "HEADERS_TOO_LARGE") ++refused;
  }
  EXPECT_EQ(refused, kHeads) << "heads of too many fields are answered 431";
}

// Heads of as many fields as are taken, 64 KiB each, all waiting for their body: what they hold
// (the head's bytes and the fields read from it) is counted, so they fit in the budget.
void heads_at_the_field_bound(TestServer& s) {
  const std::string head = mt::login_head_of_fields(98, 655);
  ASSERT_LE(head.size(), 64u * 1024);
  Connections conns = send_on_many(s, kHeads, head);
  int answered = 0;
  for (auto& c : conns) answered += c->readable() ? 1 : 0;
  EXPECT_EQ(answered, 0) << "heads within the bounds wait for their body";
}

// A device of `a` beside a load: its GET, the `extra` requests, a pull and a push are each
// answered 200 within 10 s, and the push's task `task_id` is stored.
void device_is_served(TestServer& s, const Account& a, const std::string& task_id,
                      std::vector<std::pair<std::string, std::string>> extra) {
  const std::string bearer = "Authorization: Bearer " + a.access + "\r\n";
  json push = mt::one_batch("tasks", {mt::make_task(task_id, "照常同步", "")});
  std::vector<std::pair<std::string, std::string>> device = {
      {"GET", mt::http_request("GET", "/api/v1/devices", "", bearer)}};
  device.insert(device.end(), extra.begin(), extra.end());
  device.emplace_back("pull", mt::http_request("POST", "/api/v1/sync/pull", R"({"since":0})", bearer));
  device.emplace_back("push", mt::http_request("POST", "/api/v1/sync/push", push.dump(), bearer));
  for (const auto& [name, request] : device) {
    SCOPED_TRACE(name);
    RawConnection c(s.port());
    ASSERT_TRUE(c.send_all(request));
    Response r = c.read_reply(10s);
    EXPECT_EQ(r.status, 200) << r.body.substr(0, 200);
  }
  EXPECT_EQ(s.sql_int("SELECT COUNT(*) FROM records WHERE id = '" + task_id + "'"), 1);
}

// Clients without a token holding all they may (mt::fill_budget_anonymously) while a valid
// device's GET, pull and push are served: a body over the small limit for a route that needs a
// login is refused from the head, so together they hold a few KiB.
void anonymous_clients_beside_a_device(TestServer& s) {
  Account a = s.create_account();
  Connections anonymous = mt::fill_budget_anonymously(s.port());

  device_is_served(s, a, "beside-anonymous", {});

  int refused = 0, waiting = 0;
  for (auto& c : anonymous) {
    if (!c->readable()) {
      ++waiting;
      continue;
    }
    Response r = c->read_reply(10s);
    if (r.status == 401 && r.j.value("message", "") == "登录已过期，请重新登录" &&
        r.header("Connection") == "close") {
      ++refused;
    }
  }
  EXPECT_EQ(refused, 215) << "every push-sized body without a token is refused from its head";
  EXPECT_EQ(waiting, 100) << "the heads of one byte are waited for";
}

// The page's files, for the loads beside which a user loads the page and signs in; removed as
// the process ends.
const std::string& page_root() {
  static const mt::TempWebRoot web(mt::page_files());
  return web.path();
}

// Beside a load, a user who is not signed in loads the page and its script, asks for a captcha
// and signs in (as `someone`), each answered 200 within 10 s.
void page_and_sign_in_are_served(TestServer& s, const Account& someone) {
  struct {
    const char* name;
    std::string path;
    size_t bytes;  // of the body, when known
  } files[] = {{"GET /", "/", 0},
               {"the page's script", mt::kScriptPath, mt::kScriptBytes},
               {"a captcha", "/api/v1/captcha/challenge", 0}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    RawConnection c(s.port());
    ASSERT_TRUE(c.send_all(mt::http_request("GET", f.path)));
    Response r = c.read_reply(10s);
    EXPECT_EQ(r.status, 200) << r.body.substr(0, 200);
    if (f.bytes != 0) {
      EXPECT_EQ(r.body.size(), f.bytes);
    }
  }
  try {
    s.login(someone.email, someone.password, "beside-a-load");
  } catch (const std::exception& e) {
    ADD_FAILURE() << "a login beside the load: " << e.what();
  }
}

// `count` connections each asking `request` and reading nothing of the reply, each answered (or
// refused) before this returns; the statuses, by how many got each.
std::map<int, int> park_unread(TestServer& s, Connections& parked, int count,
                               const std::string& request) {
  for (int i = 0; i < count; ++i) {
    parked.push_back(std::make_unique<RawConnection>(s.port()));
    // A client that takes a few KiB and then nothing: the kernel keeps little of each reply.
    int small = 4096;
    setsockopt(parked.back()->fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    EXPECT_TRUE(parked.back()->send_all(request));
  }
  std::map<int, int> statuses;
  for (size_t i = parked.size() - count; i < parked.size(); ++i) {
    EXPECT_TRUE(parked[i]->readable(60s)) << "a request was never answered";
    ++statuses[parked[i]->peeked_status()];
  }
  return statuses;
}

std::string bearer(const Account& a) { return "Authorization: Bearer " + a.access + "\r\n"; }

// One account of 100 tasks of 150 KB, each with a version of that size in history, asks for 30
// searches finding them all and 60 histories of them, each some 15 MB, and reads none: what the
// database reads for them counts in that account's share, so another account's GET, pull and
// push, the page and a login are served meanwhile.
void unread_searches_and_histories_of_one_account(TestServer& s) {
  Account greedy = s.create_account();
  ASSERT_TRUE(mt::store_tasks(s, greedy.access, 100, 150000, "g"));
  ASSERT_TRUE(mt::store_tasks(s, greedy.access, 100, 149999, "g"));
  Account other = s.create_account();

  Connections parked;
  std::map<int, int> searches = park_unread(
      s, parked, 30, mt::http_request("GET", "/api/v1/search?q=xxxx&limit=100", "", bearer(greedy)));
  std::map<int, int> histories =
      park_unread(s, parked, 60, mt::http_request("GET", "/api/v1/history", "", bearer(greedy)));
  EXPECT_GT(searches[200], 0);
  EXPECT_GT(histories[200], 0);
  EXPECT_EQ(searches[200] + searches[503] + histories[200] + histories[503], 90);

  device_is_served(s, other, "beside-unread-searches", {});
  page_and_sign_in_are_served(s, other);
}

// 200 requests for one account's 16 MiB calendar feed, without a token, none read: the link's
// requests count in a small share of their own, so another account's pull, the owner's own pull,
// the page and a login are served meanwhile.
void unread_feeds_of_one_link(TestServer& s) {
  Account owner = s.create_account();
  ASSERT_TRUE(mt::store_tasks(s, owner.access, 400, 40000, "f"));
  const std::string token =
      s.post("/feed/token", json::object(), owner.access).j["data"]["token"].get<std::string>();
  Account other = s.create_account();

  Connections parked;
  std::map<int, int> feeds =
      park_unread(s, parked, 200, mt::http_request("GET", "/api/v1/feed/" + token + ".ics"));
  EXPECT_GT(feeds[200], 0);
  EXPECT_GT(feeds[503], 0) << "the link's requests are held to its share";
  EXPECT_EQ(feeds[200] + feeds[503], 200);

  for (const Account* a : {&other, &owner}) {
    RawConnection c(s.port());
    ASSERT_TRUE(c.send_all(mt::http_request("POST", "/api/v1/sync/pull", R"({"since":0})", bearer(*a))));
    EXPECT_EQ(c.read_reply(30s).status, 200) << (a == &owner ? "the owner's pull" : "another's pull");
  }
  page_and_sign_in_are_served(s, other);
}

// Two accounts of 2,000 tasks (pulls of some 5 MiB) each ask for their pull on 150 connections
// and read none: each counts for the piece it keeps, and neither share reaches the part of the
// budget left for those signed in to no account, so a third account's GET, pull and push, the
// page and a login are served meanwhile.
void unread_pulls_of_two_accounts(TestServer& s) {
  const Account greedy[] = {s.create_account(), s.create_account()};
  for (const Account& a : greedy) ASSERT_TRUE(mt::store_tasks(s, a.access, 2000, 2500, a.user_id));
  Account other = s.create_account();

  Connections parked;
  for (const Account& a : greedy) {
    std::map<int, int> pulls = park_unread(
        s, parked, 150, mt::http_request("POST", "/api/v1/sync/pull", R"({"since":0})", bearer(a)));
    EXPECT_GT(pulls[200], 0);
    EXPECT_EQ(pulls[200] + pulls[503], 150);
  }
  device_is_served(s, other, "beside-two-accounts-unread-pulls", {});
  page_and_sign_in_are_served(s, other);
}

// One account of 2,000 tasks (a pull of some 4.4 MiB) asks for its whole pull on 600
// connections and reads none of the replies: what they hold (each the piece it keeps) counts in
// that account's share of the budget, past which its requests are refused, so the rest of the
// budget stays for the others and another account's GET, pull and push are served meanwhile.
void unread_pulls_of_one_account_beside_another(TestServer& s) {
  Account greedy = s.create_account();
  ASSERT_TRUE(mt::store_tasks(s, greedy.access, 2000, 2200));
  Account other = s.create_account();

  // Each pull is answered, or refused, before the other account asks.
  Connections parked;
  std::map<int, int> pulls = park_unread(
      s, parked, 600,
      mt::http_request("POST", "/api/v1/sync/pull", R"({"since":0})", bearer(greedy)));
  EXPECT_EQ(pulls[200] + pulls[503], 600);
  EXPECT_GT(pulls[503], 0) << "one account's unread pulls are held to its share";

  device_is_served(s, other, "beside-unread-pulls",
                   {{"public GET", mt::http_request("GET", "/api/v1/settings/public")}});
}

// The loads of clients first, then the requests of memory_shapes(); built once per process, as
// their bodies are large.
const std::vector<mt::MemoryShape>& every_shape() {
  static const std::vector<mt::MemoryShape> shapes = [] {
    std::vector<mt::MemoryShape> all = {
        {.name = "1,000 heads of 16,352 empty fields", .load = heads_of_empty_fields},
        {.name = "1,000 heads of 100 fields of 655 bytes waiting for their body",
         .load = heads_at_the_field_bound},
        {.name = "anonymous clients holding all they may beside a device",
         .load = anonymous_clients_beside_a_device},
        {.name = "600 unread pulls of one account beside another account's requests",
         .load = unread_pulls_of_one_account_beside_another},
        {.name = "30 unread searches and 60 unread histories of one account beside the others",
         .load = unread_searches_and_histories_of_one_account,
         .flags = {"--web-root", page_root()},
         .large_reads = true},
        {.name = "200 unread feed requests without a token beside the others",
         .load = unread_feeds_of_one_link,
         .flags = {"--web-root", page_root()},
         .large_reads = true},
        {.name = "150 unread 5 MiB pulls of each of two accounts beside the others",
         .load = unread_pulls_of_two_accounts,
         .flags = {"--web-root", page_root()},
         .large_reads = true},
    };
    for (mt::MemoryShape& shape : mt::stored_read_loads()) all.push_back(std::move(shape));
    for (mt::MemoryShape& shape : mt::memory_shapes()) all.push_back(std::move(shape));
    return all;
  }();
  return shapes;
}

// A shape's name as a test's: its words joined by underscores, without the digits' commas.
std::string test_name_of(const std::string& shape_name) {
  std::string out;
  for (char c : shape_name) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      out += c;
    } else if (c != ',' && !out.empty() && out.back() != '_') {
      out += '_';
    }
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out;
}

// Each shape is a test of its own, on servers of its own, so the shapes run side by side; the
// figures are of each server process alone.
class EveryShape : public testing::TestWithParam<size_t> {};

}  // namespace

TEST_P(EveryShape, StaysWithinTheStatedPeakAndGoesBackAfter) {
  allow_descriptors(kHeads);
  const mt::MemoryShape& shape = every_shape().at(GetParam());
  mt::ShapeRunner runner;
  mt::ShapeResult r = runner.run(shape);
  for (const mt::Response& reply : r.replies) {
    EXPECT_TRUE(shape.statuses.count(reply.status))
        << reply.status << " " << reply.body.substr(0, 200);
    if (reply.status == 200 && shape.whole) shape.whole(reply);
  }
  std::printf("  %-66s peak %4ld MiB, 2 s after %3ld MiB\n", shape.name.c_str(),
              static_cast<long>(r.peak_kib / kMiB), static_cast<long>(r.after_kib / kMiB));
  std::fflush(stdout);
  // Figures of the server as built (one built with ThreadSanitizer is several times slower
  // and larger).
  if (mt::own_server_build()) {
    EXPECT_LE(r.peak_kib, mt::kStatedPeakMiB * kMiB);
    // How soon it gives back is a figure of bench/server-load; here, that it does.
    EXPECT_LE(r.settled_kib, mt::stated_after_mib(shape) * kMiB)
        << "2 s after: " << r.after_kib / kMiB << " MiB";
    // How long it waited is a figure of bench/server-load; here, that it was served at all.
    if (shape.holds_workers) {
      EXPECT_TRUE(std::isfinite(r.plain_wait)) << "GET /settings/public was never served";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Memory, EveryShape, testing::Range<size_t>(0, every_shape().size()),
                         [](const testing::TestParamInfo<size_t>& row) {
                           return test_name_of(every_shape().at(row.param).name);
                         });

// Clients asking for the page's script as many ranges of the whole file at once: each reply is
// the file once, sent from the file, so four of them hold a few pieces of it, not 64 copies each.
TEST(Memory, ManyRangesOfThePageScriptStayWithinTheStatedPeak) {
  mt::TempWebRoot web(mt::page_files());
  TestServer s({"--web-root", web.path()});
  std::string ranges = "Range: bytes=0-";
  for (int i = 1; i < 64; ++i) ranges += ",0-";
  const std::string request = mt::http_request("GET", mt::kScriptPath, "", ranges + "\r\n");
  for (int round = 0; round < 3; ++round) {
    Connections conns;
    for (int i = 0; i < 4; ++i) {
      conns.push_back(std::make_unique<RawConnection>(s.port()));
      ASSERT_TRUE(conns.back()->send_all(request));
    }
    for (auto& c : conns) {
      Response r = c->read_reply(60s);
      ASSERT_EQ(r.status, 200);
      EXPECT_EQ(r.body.size(), mt::kScriptBytes);
    }
  }
  std::printf("  %-66s peak %4ld MiB\n", "4 clients at once asking 64 ranges of the script",
              static_cast<long>(s.peak_rss_kib() / kMiB));
  if (mt::own_server_build()) {
    EXPECT_LE(s.peak_rss_kib(), mt::kStatedPeakMiB * kMiB);
  }
}
