// Shapes of load that made the server hold far more memory than it counted, each on a server of
// its own, measured from /proc on the server as built: its peak resident memory (VmHWM) within
// the figure the README states with the budget full, and 2 s after the clients are gone its
// resident memory (VmRSS) back under the figure stated for after a burst. What the clients are
// answered is checked on the way.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server_harness.h"
#include "sync_fixtures.h"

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

// Clients without a token sending push-sized bodies, and a few holding what an anonymous client
// may (a login's body short of its last byte), while a valid device's GET, pull and push are
// served. A body over the small limit for a route that needs a login is refused from the head.
void anonymous_bodies_beside_a_device(TestServer& s) {
  Account a = s.create_account();
  const std::string body((15u << 20) + (1u << 19), 'b');
  const std::string push_head =
      "POST /api/v1/sync/push HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
      "Content-Length: 16777216\r\n";
  struct Anonymous {
    std::string head;
    std::string body;
    int status;  // 0: waits for the rest of its body
  };
  std::vector<Anonymous> clients;
  for (int i = 0; i < 16; ++i) clients.push_back({push_head + "\r\n", body, 401});
  for (int i = 0; i < 8; ++i) {
    clients.push_back({push_head + "Authorization: Bearer not-a-token\r\n\r\n", body, 401});
  }
  for (int i = 0; i < 54; ++i) {
    clients.push_back({"POST /api/v1/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                       "Content-Type: application/json\r\nContent-Length: 4096\r\n\r\n",
                       std::string(4095, ' '), 0});
  }
  Connections conns;
  for (size_t i = 0; i < clients.size(); ++i) {
    conns.push_back(std::make_unique<RawConnection>(s.port()));
  }
  std::vector<std::thread> senders;
  for (size_t i = 0; i < clients.size(); ++i) {
    // A refused body may be cut off once the refusal is out; the reply is what counts.
    senders.emplace_back([&, i] { conns[i]->send_all(clients[i].head + clients[i].body); });
  }
  for (auto& t : senders) t.join();
  std::vector<const RawConnection*> sent;
  for (auto& c : conns) sent.push_back(c.get());
  ASSERT_TRUE(mt::server_read_all(s.port(), sent, 60s));

  const std::string bearer = "Authorization: Bearer " + a.access + "\r\n";
  json push = mt::one_batch("tasks", {mt::make_task("beside-anonymous", "照常同步", "")});
  const struct {
    const char* name;
    std::string request;
  } device[] = {
      {"GET", mt::http_request("GET", "/api/v1/devices", "", bearer)},
      {"pull", mt::http_request("POST", "/api/v1/sync/pull", R"({"since":0})", bearer)},
      {"push", mt::http_request("POST", "/api/v1/sync/push", push.dump(), bearer)},
  };
  for (const auto& d : device) {
    SCOPED_TRACE(d.name);
    RawConnection c(s.port());
    ASSERT_TRUE(c.send_all(d.request));
    Response r = c.read_reply(10s);
    EXPECT_EQ(r.status, 200) << r.body.substr(0, 200);
  }
  EXPECT_EQ(s.sql_int("SELECT COUNT(*) FROM records WHERE id = 'beside-anonymous'"), 1);

  for (size_t i = 0; i < clients.size(); ++i) {
    if (clients[i].status == 0) {
      EXPECT_FALSE(conns[i]->readable()) << "a login's body within its limit is waited for";
      continue;
    }
    Response r = conns[i]->read_reply(10s);
    EXPECT_EQ(r.status, clients[i].status) << r.body;
    EXPECT_EQ(r.j.value("message", ""), "登录已过期，请重新登录");
    EXPECT_EQ(r.header("Connection"), "close");
  }
}

}  // namespace

TEST(MemoryShapes, PeakWithinTheStatedFigureAndGivenBackAfter) {
  allow_descriptors(kHeads);
  const struct {
    const char* name;
    std::function<void(TestServer&)> load;
  } shapes[] = {
      {"1,000 heads of 16,352 empty fields", heads_of_empty_fields},
      {"1,000 heads of 100 fields of 655 bytes waiting for their body", heads_at_the_field_bound},
      {"anonymous push-sized bodies and held logins beside a device",
       anonymous_bodies_beside_a_device},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.name);
    TestServer s;
    shape.load(s);  // its clients are closed once it returns
    int64_t peak = s.peak_rss_kib();
    std::this_thread::sleep_for(2s);
    int64_t after = s.rss_kib();
    std::printf("%s: peak %lld MiB, %lld MiB 2 s after\n", shape.name,
                static_cast<long long>(peak / kMiB), static_cast<long long>(after / kMiB));
    if (mt::own_server_build()) {
      EXPECT_LE(peak, mt::kStatedPeakMiB * kMiB);
      EXPECT_LE(after, mt::kStatedAfterBurstMiB * kMiB);
    }
  }
}
