// Kept-alive and pipelined connections at the edges the connection layer decides alone: every
// worker busy while a request waits, the idle limit passing meanwhile, a client that sends its
// requests and half-closes, clients that take their replies slowly or never, and a proxy that
// pools its connections to the server. A request that reached the server in time is answered;
// none is run without its reply reaching the client; a reply waiting for its reader holds no
// worker.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "held_requests.h"
#include "nginx_proxy.h"
#include "server_harness.h"
#include "sync_fixtures.h"

using mt::Account;
using mt::json;
using mt::RawConnection;
using mt::Response;
using mt::TestServer;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// Only a bound for a broken server: every wait below ends on a state long before it.
constexpr auto kBound = 30s;

// Files whose replies tell pipelined requests apart, and one far larger than a connection buffers
// while its client does not read (the server's send buffer: at most 4 MiB by Linux's default),
// whose bytes tell every offset apart.
class WebRoot {
 public:
  static constexpr int kNumbered = 60;
  static constexpr const char* kLarge = "/large.txt";

  static const std::string& large() {
    static const std::string bytes = [] {
      std::string b;
      for (size_t i = 0; b.size() < (12u << 20); ++i) b += std::to_string(i) + ";";
      return b;
    }();
    return bytes;
  }

  WebRoot() {
    char tmpl[] = "/tmp/merivane-web-root-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    std::ofstream(dir_ / "index.html") << "<!doctype html>";
    std::ofstream(dir_ / "large.txt", std::ios::binary) << large();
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

// Both workers of a server started with --threads 2 by `gate`, held by a state the test controls:
// a push and a login of `a`, each stopped at its pause point (held_requests.h) until released.
class BothWorkersHeld {
 public:
  BothWorkersHeld(mt::HeldRequests& gate, TestServer& s, const Account& a) : gate_(gate) {
    json login = {{"email", a.email},          {"password", a.password},
                  {"captcha_id", s.solve_captcha()}, {"device_id", "held-login"},
                  {"device_name", "n"},        {"device_type", "desktop"}};
    gate_.hold_next("push");
    held_.push_back(mt::post_in_background(
        s.port(), "/sync/push", mt::one_batch("tasks", {mt::make_task("held-push", "占着", "")}),
        a.access));
    if (!gate_.wait_held("push")) throw std::runtime_error("the push was never held");
    gate_.hold_next("login");
    held_.push_back(mt::post_in_background(s.port(), "/auth/login", login));
    if (!gate_.wait_held("login")) throw std::runtime_error("the login was never held");
  }
  bool release() {
    gate_.release("push");
    gate_.release("login");
    bool all = true;
    for (auto& h : held_) all = h.get().status == 200 && all;
    return all;
  }

 private:
  mt::HeldRequests& gate_;
  std::vector<std::future<Response>> held_;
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
  mt::HeldRequests gate;
  auto server = gate.server({"--threads", "2"});
  TestServer& s = *server;
  Account a = s.create_account();
  RawConnection kept(s.port());
  ASSERT_TRUE(kept.send_all(mt::http_request("GET", "/api/v1/devices", "", bearer(a))));
  Response first = kept.read_reply(kBound);
  ASSERT_EQ(first.status, 200);
  ASSERT_EQ(first.header("Keep-Alive").rfind("timeout=5", 0), 0u) << first.header("Keep-Alive");
  IdleWitness witness(s.port());

  BothWorkersHeld held(gate, s, a);
  // Sent at once, well inside the announced time, but no worker is free to read it before the
  // server's idle limit for this connection has passed.
  ASSERT_TRUE(kept.send_all(mt::http_request("GET", "/api/v1/devices", "", bearer(a))));
  ASSERT_TRUE(witness.closed());
  ASSERT_TRUE(held.release());

  Response r = kept.read_reply(kBound);
  EXPECT_EQ(r.status, 200) << "the request that came in time was cut off";
}

TEST(KeptAlive, APushRacingTheIdleCloseIsAnsweredOrNotRun) {
  mt::HeldRequests gate;
  auto server = gate.server({"--threads", "2"});
  TestServer& s = *server;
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

  BothWorkersHeld held(gate, s, a);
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

namespace {

// Clients that ask for the large file a few times over and keep what the server sends in the
// kernel's buffers (ours kept small): each reply waits for its reader. Request i asks for the
// file from byte 1000 * i on, so the replies tell each other apart.
class Readers {
 public:
  static constexpr int kEach = 3;

  Readers(int port, int count) {
    std::string requests;
    for (int i = 0; i < kEach; ++i) {
      requests += mt::http_request("GET", WebRoot::kLarge, "",
                                   "Range: bytes=" + std::to_string(1000 * i) + "-\r\n");
    }
    for (int i = 0; i < count; ++i) {
      conns_.push_back(std::make_unique<RawConnection>(port));
      int small = 64 * 1024;
      setsockopt(conns_.back()->fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
      if (!conns_.back()->send_all(requests)) throw std::runtime_error("could not send");
    }
  }
  RawConnection& operator[](size_t i) { return *conns_[i]; }
  size_t size() const { return conns_.size(); }
  // Reply i's body.
  static std::string expected(int i) { return WebRoot::large().substr(1000 * i); }

 private:
  std::vector<std::unique_ptr<RawConnection>> conns_;
};

}  // namespace

// Twice as many readers as workers, none reading: on a server whose workers wait for their
// readers, the plain GET sent after them waits for two rounds of write timeouts (40 s). Then
// the readers read on and get every reply whole, in the order asked.
TEST(SlowReaders, HoldNoWorkerAndGetEveryReplyWholeInOrderOnceTheyRead) {
  WebRoot web;
  TestServer s({"--threads", "2", "--web-root", web.path()});
  Readers readers(s.port(), 4);
  // The first two replies are under way: on such a server the two workers are now taken, and
  // the other readers' requests wait ahead of the plain GET.
  ASSERT_TRUE(readers[0].readable(kBound));
  ASSERT_TRUE(readers[1].readable(kBound));

  RawConnection plain(s.port());
  ASSERT_TRUE(plain.send_all(mt::http_request("GET", "/api/v1/settings/public")));
  ASSERT_EQ(plain.read_reply(kBound).status, 200)
      << "a plain GET was not answered while slow readers took nothing";

  std::vector<std::future<std::vector<Response>>> read;
  for (size_t r = 0; r < readers.size(); ++r) {
    read.push_back(std::async(std::launch::async, [&readers, r] {
      std::vector<Response> replies;
      for (int i = 0; i < Readers::kEach; ++i) replies.push_back(readers[r].read_reply(kBound));
      return replies;
    }));
  }
  for (size_t r = 0; r < read.size(); ++r) {
    std::vector<Response> replies = read[r].get();
    for (int i = 0; i < Readers::kEach; ++i) {
      SCOPED_TRACE("reader " + std::to_string(r) + ", reply " + std::to_string(i));
      EXPECT_EQ(replies[i].status, 206);
      const std::string want = Readers::expected(i);
      EXPECT_EQ(replies[i].body.size(), want.size());
      EXPECT_TRUE(replies[i].body == want) << "the body differs from the file";
    }
  }
}

// A reader that never reads: once the write timeout (20 s for a whole reply) has passed, its
// connection is closed with the reply unfinished, whatever the server still had to send it.
TEST(SlowReaders, AReplyNotTakenWithinTheWriteTimeoutEndsItsConnection) {
  WebRoot web;
  TestServer s({"--threads", "2", "--web-root", web.path()});
  Readers never(s.port(), 1);
  ASSERT_TRUE(never[0].readable(kBound));
  ASSERT_TRUE(mt::server_closed(s.port(), never[0], 3 * kBound));

  // What was on its way still arrives, then the end, short of what was asked.
  size_t asked = 0;
  for (int i = 0; i < Readers::kEach; ++i) asked += Readers::expected(i).size();
  size_t got = 0;
  for (;;) {
    ASSERT_TRUE(never[0].readable(kBound)) << "the connection stays open";
    char buf[65536];
    ssize_t n = recv(never[0].fd(), buf, sizeof buf, 0);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  EXPECT_LT(got, asked);
  // Both workers are free for others.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(s.get("/settings/public").status, 200);
  }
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
