// Kept-alive and pipelined connections at the edges the connection layer decides alone: every
// worker busy while a request waits, the idle limit passing meanwhile, a client that sends its
// requests and half-closes, and a proxy that pools its connections to the server. A request that
// reached the server in time is answered; none is run without its reply reaching the client.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "nginx_proxy.h"
#include "server_harness.h"
#include "sync_fixtures.h"

using mt::Account;
using mt::RawConnection;
using mt::Response;
using mt::TestServer;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// Only a bound for a broken server: every wait below ends on a state long before it.
constexpr auto kBound = 30s;

// Files whose replies tell pipelined requests apart, and one far larger than a connection buffers
// while its client does not read (the server's send buffer: at most 4 MiB by Linux's default), so
// that such a client holds the worker sending it.
class WebRoot {
 public:
  static constexpr int kNumbered = 60;

  WebRoot() {
    char tmpl[] = "/tmp/merivane-web-root-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    std::ofstream(dir_ / "index.html") << "<!doctype html>";
    std::ofstream(dir_ / "large.bin", std::ios::binary) << std::string(12 << 20, 'x');
    for (int i = 0; i < kNumbered; ++i) {
      std::ofstream(dir_ / ("n" + std::to_string(i) + ".txt")) << "reply " << i;
    }
  }
  ~WebRoot() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string path() const { return dir_.string(); }

 private:
  fs::path dir_;
};

// Holds one worker by a state the test controls: the worker is sending a reply the client does
// not read until released.
class HeldWorker {
 public:
  // Our receive buffer grows only as we read, so nearly all of the reply stays with the server.
  explicit HeldWorker(int port) : conn_(port) {
    if (!conn_.send_all(mt::http_request("GET", "/large.bin"))) {
      throw std::runtime_error("could not ask for the large file");
    }
  }
  // The first bytes of the reply are here: a worker is sending it and cannot finish.
  bool holding() const { return conn_.readable(kBound); }
  bool release() { return conn_.read_reply(kBound).status == 200; }

 private:
  RawConnection conn_;
};

// Every worker of a server started with --threads `n`, held until the object goes.
class AllWorkersHeld {
 public:
  AllWorkersHeld(int port, int n) {
    for (int i = 0; i < n; ++i) held_.push_back(std::make_unique<HeldWorker>(port));
    for (auto& h : held_) {
      if (!h->holding()) throw std::runtime_error("a worker never started the large reply");
    }
  }
  bool release() {
    bool all = true;
    for (auto& h : held_) all = h->release() && all;
    return all;
  }

 private:
  std::vector<std::unique_ptr<HeldWorker>> held_;
};

// Waits until the server has closed the connection (end of input, nothing before it).
bool closed_by_server(RawConnection& c) {
  char b;
  return c.readable(kBound) && recv(c.fd(), &b, 1, MSG_DONTWAIT) == 0;
}

std::string bearer(const Account& a) { return "Authorization: Bearer " + a.access + "\r\n"; }

std::string push_of(const std::string& id) {
  return mt::one_batch("tasks", {mt::make_task(id, "排队的请求", "")}).dump();
}

// An idle connection whose last reply came after those of the connections opened before it:
// once the server has closed it for idling, every one of them is past its idle limit too.
class IdleWitness {
 public:
  explicit IdleWitness(int port) : conn_(port) {
    conn_.send_all(mt::http_request("GET", "/api/v1/settings/public"));
    if (conn_.read_reply(kBound).status != 200) throw std::runtime_error("no reply");
  }
  bool closed() { return closed_by_server(conn_); }

 private:
  RawConnection conn_;
};

}  // namespace

TEST(KeptAlive, ARequestWaitingForABusyWorkerPastTheIdleLimitIsAnswered) {
  WebRoot web;
  TestServer s({"--threads", "2", "--web-root", web.path()});
  Account a = s.create_account();
  RawConnection kept(s.port());
  ASSERT_TRUE(kept.send_all(mt::http_request("GET", "/api/v1/devices", "", bearer(a))));
  Response first = kept.read_reply(kBound);
  ASSERT_EQ(first.status, 200);
  ASSERT_EQ(first.header("Keep-Alive").rfind("timeout=5", 0), 0u) << first.header("Keep-Alive");
  IdleWitness witness(s.port());

  AllWorkersHeld held(s.port(), 2);
  // Sent at once, well inside the announced time, but no worker is free to read it before the
  // server's idle limit for this connection has passed.
  ASSERT_TRUE(kept.send_all(mt::http_request("GET", "/api/v1/devices", "", bearer(a))));
  ASSERT_TRUE(witness.closed());
  ASSERT_TRUE(held.release());

  Response r = kept.read_reply(kBound);
  EXPECT_EQ(r.status, 200) << "the request that came in time was cut off";
}

TEST(KeptAlive, APushRacingTheIdleCloseIsAnsweredOrNotRun) {
  WebRoot web;
  TestServer s({"--threads", "2", "--web-root", web.path()});
  Account a = s.create_account();
  // Half the pushes reach the server inside the announced time and wait for a worker past the
  // idle limit; the other half are sent just after the server closed their connection.
  struct Case {
    std::unique_ptr<RawConnection> conn;
    std::string id;
    bool in_time;
  };
  std::vector<Case> cases;
  for (int i = 0; i < 8; ++i) {
    auto conn = std::make_unique<RawConnection>(s.port());
    ASSERT_TRUE(conn->send_all(mt::http_request("GET", "/api/v1/devices", "", bearer(a))));
    ASSERT_EQ(conn->read_reply(kBound).status, 200);
    cases.push_back({std::move(conn), "race-" + std::to_string(i), i % 2 == 0});
  }
  IdleWitness witness(s.port());

  AllWorkersHeld held(s.port(), 2);
  for (auto& c : cases) {
    if (c.in_time) {
      ASSERT_TRUE(c.conn->send_all(
          mt::http_request("POST", "/api/v1/sync/push", push_of(c.id), bearer(a))));
    }
  }
  ASSERT_TRUE(witness.closed());
  for (auto& c : cases) {
    if (c.in_time) continue;
    ASSERT_TRUE(closed_by_server(*c.conn));
    // As a client that reuses the connection without looking for the close would: the server
    // may refuse the bytes or take them, but must not run them without a reply.
    c.conn->send_all(mt::http_request("POST", "/api/v1/sync/push", push_of(c.id), bearer(a)));
  }
  ASSERT_TRUE(held.release());

  for (auto& c : cases) {
    SCOPED_TRACE(c.id);
    Response r = c.conn->read_reply(kBound);
    int64_t stored = s.sql_int("SELECT COUNT(*) FROM records WHERE id = '" + c.id + "'");
    EXPECT_EQ(stored, r.status == 200 ? 1 : 0) << "status " << r.status;
    if (c.in_time) {
      EXPECT_EQ(r.status, 200);
    }
  }
}

TEST(Pipelining, RequestsSentBeforeAHalfCloseAreAllAnsweredInOrder) {
  WebRoot web;
  TestServer s({"--web-root", web.path()});
  // Large heads, so the requests span several reads of the connection layer.
  const std::string padding = "X-Padding: " + std::string(2000, 'p') + "\r\n";
  std::string requests;
  for (int i = 0; i < WebRoot::kNumbered; ++i) {
    requests += mt::http_request("GET", "/n" + std::to_string(i) + ".txt", "", padding);
  }
  RawConnection c(s.port());
  ASSERT_TRUE(c.send_all(requests));
  ASSERT_EQ(shutdown(c.fd(), SHUT_WR), 0);

  for (int i = 0; i < WebRoot::kNumbered; ++i) {
    Response r = c.read_reply(kBound);
    ASSERT_EQ(r.status, 200) << "reply " << i << " of " << WebRoot::kNumbered << " is missing";
    EXPECT_EQ(r.body, "reply " + std::to_string(i));
  }
  EXPECT_TRUE(closed_by_server(c)) << "the connection stays open after the last reply";
}

// A proxy hands the connection a reply announced as kept alive to the next request, whoever sent
// it: a GET with a body (which no route reads) must leave it open for that request. The proxy
// reuses it at once for a request its client pipelined behind the GET, and a moment later (if it
// has not seen a close by then) for another client's.
TEST(Proxied, AGetWithABodyLeavesThePooledConnectionToTheNextPush) {
  TestServer s;
  Account a = s.create_account();
  mt::NginxProxy proxy(s.port());
  const std::string get_with_body =
      mt::http_request("GET", "/api/v1/devices", push_of("never-a-request"), bearer(a));
  auto push = [&](const std::string& id) {
    return mt::http_request("POST", "/api/v1/sync/push", push_of(id), bearer(a));
  };
  // Whether the proxy sees a close before it hands the connection on is a race: many rounds.
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string own = "pipelined-" + std::to_string(round);
    std::string other = "other-client-" + std::to_string(round);
    RawConnection getter(proxy.port());
    ASSERT_TRUE(getter.send_all(get_with_body + push(own)));
    ASSERT_EQ(getter.read_reply(kBound).status, 200);
    RawConnection pusher(proxy.port());
    ASSERT_TRUE(pusher.send_all(push(other)));
    for (auto* c : {&getter, &pusher}) {
      Response r = c->read_reply(kBound);
      ASSERT_EQ(r.status, 200) << r.body << proxy.error_log();
    }
    EXPECT_EQ(s.sql_int("SELECT COUNT(*) FROM records WHERE id IN ('" + own + "', '" + other + "')"),
              2);
  }
  EXPECT_EQ(s.sql_int("SELECT COUNT(*) FROM records WHERE id = 'never-a-request'"), 0);
}
