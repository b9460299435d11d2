// The server on the open internet: bodies it must not hold, connections that stall, and login
// tries from strangers. Memory is the server process's own; no figure here is a speed goal.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <memory>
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

json login_body(const std::string& email, const std::string& password, const std::string& cap) {
  return {{"email", email},
          {"password", password},
          {"captcha_id", cap},
          {"device_id", "abuse-device"},
          {"device_name", "测试"},
          {"device_type", "web"}};
}

}  // namespace

TEST(Bodies, ChunkedBodyOf200MiBIsRefusedWithoutBeingHeld) {
  TestServer s;
  int64_t before = s.rss_kib();
  RawConnection c(s.port());
  ASSERT_TRUE(c.send_all(
      "POST /api/v1/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
      "Transfer-Encoding: chunked\r\n\r\n"));
  // Keep sending 64 KiB chunks until 200 MiB went out or the server stopped taking them; the
  // refusal may come at any point and is read as soon as it is there.
  const std::string chunk = "10000\r\n" + std::string(0x10000, 'a') + "\r\n";
  size_t sent = 0;
  Response r;
  while (sent < 200u * 1024 * 1024) {
    if (r.status == 0 && c.readable()) r = c.read_reply(10s);
    if (!c.send_all(chunk)) break;
    sent += 0x10000;
  }
  if (r.status == 0) r = c.read_reply(10s);
  EXPECT_EQ(r.status, 411) << r.body;
  EXPECT_EQ(r.j.value("message", ""), "请求须带 Content-Length，不支持分块传输");
  EXPECT_EQ(r.header("Connection"), "close");
  EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "*");
  // The process never grew by anything like the body (it grew by ~230 MiB before).
  EXPECT_LT(s.peak_rss_kib() - before, 32 * kMiB) << "sent " << sent / (1 << 20) << " MiB";
  EXPECT_EQ(s.get("/settings/public").status, 200);
}

// Memory is counted as body bytes arrive, not as announced: bodies that never come hold next to
// none of it. And each is held to the minimum rate, so after its grace period and one window
// without its share of bytes the connection is closed.
TEST(Bodies, SixteenStalledBodiesNeverTurnAPushAway) {
  TestServer s;
  Account a = s.create_account();
  std::vector<std::unique_ptr<RawConnection>> stalled;
  std::vector<const RawConnection*> sent;
  for (int i = 0; i < 16; ++i) {
    stalled.push_back(std::make_unique<RawConnection>(s.port()));
    ASSERT_TRUE(stalled.back()->send_all(
        "POST /api/v1/sync/push HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        "Authorization: Bearer " + a.access + "\r\nContent-Length: 16777216\r\n\r\n{"));
    sent.push_back(stalled.back().get());
  }
  ASSERT_TRUE(mt::server_read_all(s.port(), sent, 30s)) << "the server never took the heads";

  RawConnection pusher(s.port());
  json push = mt::one_batch("tasks", {mt::make_task("after-the-stalled", "照常同步", "")});
  ASSERT_TRUE(pusher.send_all(mt::http_request("POST", "/api/v1/sync/push", push.dump(),
                                               "Authorization: Bearer " + a.access + "\r\n")));
  // A generous bound for a blocking read, not a measure: the reply comes at once.
  Response r = pusher.read_reply(10s);
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(s.sql_int("SELECT COUNT(*) FROM records WHERE id = 'after-the-stalled'"), 1);

  for (auto& c : stalled) {
    char b;
    EXPECT_TRUE(c->readable(60s) && recv(c->fd(), &b, 1, 0) <= 0)
        << "a body sending nothing is still waited for";
  }
}

// 16 MiB of small values at once on four logins, a code request and a push, beside a push of
// 16 MiB of records: logins and the code request are refused from their heads, the push of small
// values for its number of values, the records are stored, and the server never holds more than
// the README says it may.
TEST(Bodies, SixteenMiBOfSmallValuesNeverCostMoreThanTheStatedMemory) {
  TestServer s;
  Account a = s.create_account();
  const std::string bearer = "Authorization: Bearer " + a.access + "\r\n";
  const std::string small_values = mt::many_small_values(16u << 20);
  std::vector<json> records;
  for (int i = 0; i < 64; ++i) {
    records.push_back(mt::make_task("large-" + std::to_string(i), std::string(250000, 'x'), ""));
  }
  const std::string large_push = mt::one_batch("tasks", records).dump();
  ASSERT_LE(large_push.size(), 16u << 20);
  ASSERT_GT(large_push.size(), 15u << 20);

  struct Case {
    std::string name, path, body, headers;
    int status;
    std::string message;
  };
  std::vector<Case> cases = {
      {"code request", "/api/v1/auth/forgot-password", small_values, "", 413, "请求内容过大"},
      {"push of small values", "/api/v1/sync/push", small_values, bearer, 400, "请求数据的项数过多"},
      {"push of records", "/api/v1/sync/push", large_push, bearer, 200, ""},
  };
  // Anyone can send these, as many at once as they like.
  for (int i = 0; i < 4; ++i) {
    cases.push_back({"login " + std::to_string(i), "/api/v1/auth/login", small_values, "", 413,
                     "请求内容过大"});
  }
  std::vector<Response> replies(cases.size());
  std::vector<std::thread> senders;
  for (size_t i = 0; i < cases.size(); ++i) {
    senders.emplace_back([&, i] {
      RawConnection c(s.port());
      // A refused body may be cut off once the reply is out; the reply is what counts.
      c.send_all(mt::http_request("POST", cases[i].path, cases[i].body, cases[i].headers));
      replies[i] = c.read_reply(120s);
    });
  }
  for (auto& t : senders) t.join();
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(replies[i].status, cases[i].status) << replies[i].body.substr(0, 200);
    if (!cases[i].message.empty()) {
      EXPECT_EQ(replies[i].j.value("message", ""), cases[i].message);
    }
  }
  EXPECT_EQ(s.sql_int("SELECT COUNT(*) FROM records WHERE id LIKE 'large-%'"), 64);
  if (mt::own_server_build()) {
    EXPECT_LE(s.peak_rss_kib(), mt::kStatedPeakMiB * kMiB);
  }
}

TEST(Bodies, RefusedFromTheHeadAlone) {
  TestServer s;
  struct Case {
    std::string name, headers, body;
    int status;
  };
  const Case cases[] = {
      // No byte of these bodies is ever sent: the answer has to come from the head.
      {"over the limit", "Content-Length: 209715200\r\n", "", 413},
      {"not a number", "Content-Length: 12abc\r\n", "", 400},
      // A small compressed body could still inflate without bound.
      {"compressed", "Content-Length: 20\r\nContent-Encoding: gzip\r\n", std::string(20, 'z'),
       415},
      // Refused before its end came: what it sent so far is passed over.
      {"a head over 64 KiB", "X-Long: " + std::string(70000, 'a') + "\r\n", "", 431},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection conn(s.port());
    ASSERT_TRUE(conn.send_all("POST /api/v1/sync/push HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                              "Content-Type: application/json\r\n" +
                              c.headers + "\r\n" + c.body));
    Response r = conn.read_reply(10s);
    EXPECT_EQ(r.status, c.status) << r.body;
    ASSERT_TRUE(r.j.is_object()) << r.body;
    EXPECT_FALSE(r.j.value("message", "").empty());
    EXPECT_EQ(r.header("Connection"), "close");
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "*");
  }
}

TEST(Connections, StalledClientsDoNotDelayOthers) {
  TestServer s;
  Account a = s.create_account();
  std::vector<std::unique_ptr<RawConnection>> stalled;
  for (int i = 0; i < 100; ++i) {
    auto c = std::make_unique<RawConnection>(s.port());
    // Half never finish their head; the other half promise a body (signed in: a body this large
    // is read only for a valid token) and send a few bytes of it.
    if (i % 2 == 0) {
      ASSERT_TRUE(c->send_all("POST /api/v1/sync/pull HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "));
    } else {
      ASSERT_TRUE(c->send_all(
          "POST /api/v1/sync/push HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n"
          "Authorization: Bearer " + a.access +
          "\r\nContent-Type: application/json\r\n\r\n{\"tasks\":["));
    }
    stalled.push_back(std::move(c));
  }
  // A trickle of bytes keeps the first ones busy the whole time.
  for (int i = 0; i < 10; i += 2) ASSERT_TRUE(stalled[i]->send_all("x"));

  httplib::Client client("127.0.0.1", s.port());
  client.set_connection_timeout(1, 0);
  client.set_read_timeout(1, 0);
  client.set_write_timeout(1, 0);
  for (int i = 0; i < 5; ++i) {
    auto start = std::chrono::steady_clock::now();
    auto r = client.Post("/api/v1/sync/pull", {{"Authorization", "Bearer " + a.access}},
                         R"({"since":0})", "application/json");
    ASSERT_TRUE(r) << "no reply within 1 s";
    EXPECT_EQ(r->status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  }
  // The stalled ones are still open: nothing was answered or closed for them yet.
  for (auto& c : stalled) EXPECT_FALSE(c->readable());
}

TEST(Connections, AStalledHeadIsClosedAtItsDeadlineWhateverItTrickles) {
  TestServer s({"--head-timeout", "1"});
  RawConnection c(s.port());
  ASSERT_TRUE(c.send_all("GET /api/v1/settings/public HTTP/1.1\r\n"));
  // One byte at a time keeps each read short; the whole head still has one deadline.
  bool closed = false;
  for (int i = 0; i < 300 && !closed; ++i) {
    if (!c.send_all("X") || c.readable(100ms)) closed = true;
  }
  EXPECT_TRUE(closed) << "the server still waits for the head after 30 s of trickle";
}

TEST(Connections, ReadsWaitingForTheOnlyDatabaseReaderAreAllAnswered) {
  // More workers than readers: reads queue for the one reader and each release must wake one.
  TestServer s({"--threads", "8", "--readers", "1"});
  Account a = s.create_account();
  std::atomic<int> answered{0}, refused{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 8; ++c) {
    clients.emplace_back([&] {
      httplib::Client client("127.0.0.1", s.port());
      client.set_read_timeout(30, 0);
      for (int i = 0; i < 100; ++i) {
        auto r = client.Get("/api/v1/devices", {{"Authorization", "Bearer " + a.access}});
        (r && r->status == 200 ? answered : refused)++;
      }
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(answered.load(), 800);
  EXPECT_EQ(refused.load(), 0);
}

TEST(Logins, ParallelWrongPasswordsGetNoMoreChecksThanTheLimit) {
  TestServer s;
  Account a = s.create_account();
  std::vector<std::string> captchas;
  for (int i = 0; i < 40; ++i) captchas.push_back(s.solve_captcha());
  std::atomic<int> wrong{0}, limited{0}, other{0};
  std::vector<std::thread> tries;
  for (int i = 0; i < 40; ++i) {
    tries.emplace_back([&, i] {
      httplib::Client c("127.0.0.1", s.port());
      c.set_read_timeout(60, 0);
      auto r = c.Post("/api/v1/auth/login", login_body(a.email, "wrong-pass-1", captchas[i]).dump(),
                      "application/json");
      int status = r ? r->status : 0;
      (status == 400 ? wrong : status == 429 ? limited : other)++;
    });
  }
  for (auto& t : tries) t.join();
  // Every 400 "邮箱或密码错误" is one password check.
  EXPECT_LE(wrong.load(), 10);
  EXPECT_EQ(wrong + limited, 40);
  EXPECT_EQ(other.load(), 0);
}

TEST(Logins, AStrangersFailuresNeverLockTheOwnerOut) {
  TestServer s;
  Account a = s.create_account();
  auto login_from = [&](const std::string& ip, const std::string& email,
                        const std::string& password) {
    RawConnection c(s.port(), ip);
    EXPECT_TRUE(c.send_all(mt::http_request(
        "POST", "/api/v1/auth/login", login_body(email, password, s.solve_captcha()).dump())));
    return c.read_reply(30s);
  };
  // The stranger at 127.0.0.2 uses up the tries for this e-mail, and an unknown one answers alike.
  for (int i = 0; i < 10; ++i) {
    Response r = login_from("127.0.0.2", a.email, "guess-" + std::to_string(i) + "x");
    ASSERT_EQ(r.status, 400);
    EXPECT_EQ(r.j.value("message", ""), "邮箱或密码错误");
  }
  Response unknown = login_from("127.0.0.3", mt::unique_email("nobody"), "guess-0x");
  EXPECT_EQ(unknown.status, 400);
  EXPECT_EQ(unknown.j.value("message", ""), "邮箱或密码错误");

  Response locked = login_from("127.0.0.2", a.email, a.password);
  EXPECT_EQ(locked.status, 429);
  EXPECT_EQ(locked.j.value("message", ""), "尝试次数过多，请稍后再试");
  // The owner, elsewhere, is let in.
  Response owner = login_from("127.0.0.4", a.email, a.password);
  EXPECT_EQ(owner.status, 200) << owner.body;
}

TEST(Logins, OneAddressIsLimitedAcrossEMails) {
  TestServer s({"--login-failures-per-address", "5"});
  for (int i = 0; i < 5; ++i) {
    Response r = s.post("/auth/login", login_body(mt::unique_email(), "guess-1x", s.solve_captcha()));
    ASSERT_EQ(r.status, 400);
  }
  Account a = s.create_account();
  RawConnection elsewhere(s.port(), "127.0.0.5");
  ASSERT_TRUE(elsewhere.send_all(mt::http_request(
      "POST", "/api/v1/auth/login", login_body(a.email, a.password, s.solve_captcha()).dump())));
  EXPECT_EQ(elsewhere.read_reply(30s).status, 200);
  EXPECT_EQ(s.post("/auth/login", login_body(a.email, a.password, s.solve_captcha())).status, 429);
}

// Password hashes run on their own few threads; beyond a short queue a login is refused at once
// instead of holding a request worker in line. (--threads 4: one hashing thread, one waiting.)
TEST(Logins, ABurstBeyondTheHashingQueueIsRefusedAsBusy) {
  TestServer s({"--threads", "4", "--pwhash-ops", "3", "--pwhash-mem-kib", "32768",
                "--login-failures", "100", "--login-failures-per-address", "100"});
  Account a = s.create_account();
  const int tries = 16;
  std::vector<std::string> captchas;
  for (int i = 0; i < tries; ++i) captchas.push_back(s.solve_captcha());
  std::atomic<int> ok{0}, busy{0}, other{0};
  std::vector<std::thread> logins;
  for (int i = 0; i < tries; ++i) {
    logins.emplace_back([&, i] {
      httplib::Client c("127.0.0.1", s.port());
      c.set_read_timeout(60, 0);
      json body = login_body(a.email, a.password, captchas[i]);
      body["device_id"] = "burst-" + std::to_string(i);
      auto r = c.Post("/api/v1/auth/login", body.dump(), "application/json");
      json j = r ? json::parse(r->body, nullptr, false) : json();
      if (r && r->status == 200) {
        ++ok;
      } else if (r && r->status == 429 && j.is_object() &&
                 j.value("message", "") == "请求过于频繁，请稍后再试") {
        ++busy;
      } else {
        ++other;
      }
    });
  }
  for (auto& t : logins) t.join();
  EXPECT_GE(ok.load(), 1);
  EXPECT_GE(busy.load(), 1);
  EXPECT_EQ(other.load(), 0);
  // The refusals counted as no failed try: the account still signs in.
  EXPECT_EQ(s.post("/auth/login", login_body(a.email, a.password, s.solve_captcha())).status, 200);
}
