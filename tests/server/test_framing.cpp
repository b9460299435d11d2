// Where a request ends and what its head says, read once. Each stream is followed on the same
// connection by a pipelined request, and carries a complete authenticated push (a marker task)
// where a reader that framed the stream differently would find a request: in the body, or
// straight after a refused head. Whatever the head, the marker is never stored, the reply is the
// one the message syntax calls for, and a connection whose framing is in doubt is closed.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "server_harness.h"
#include "sync_fixtures.h"

using mt::Account;
using mt::RawConnection;
using mt::TestServer;
using namespace std::chrono_literals;
using namespace std::string_literals;

namespace {

// Only a bound for a broken server: every wait below ends on a state long before it.
constexpr auto kBound = 30s;

const std::string kPipelined = "GET /api/v1/settings/public HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

struct Reply {
  int status = 0;
  bool says_close = false;
  std::string body;
};

// What came back on a connection: every reply (interim ones included), and whether the server
// closed it. Reads until the server closes, or until the pipelined request's reply is in.
struct Outcome {
  std::vector<Reply> replies;
  bool closed = false;

  int interim() const {
    int n = 0;
    for (const auto& r : replies) n += r.status == 100;
    return n;
  }
  std::vector<int> final_statuses() const {
    std::vector<int> out;
    for (const auto& r : replies) {
      if (r.status != 100) out.push_back(r.status);
    }
    return out;
  }
  bool pipelined_answered() const {
    return !replies.empty() &&
           replies.back().body.find("sync_interval_seconds") != std::string::npos;
  }
};

// Splits whole replies off the front of `text`: a head, then a Content-Length body (none for a
// reply to HEAD).
bool take_reply(std::string& text, Reply& out, bool to_head) {
  size_t end = text.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  std::string head = text.substr(0, end);
  std::smatch m;
  if (!std::regex_search(head, m, std::regex(R"(^HTTP/1\.1 (\d{3}) )"))) {
    throw std::runtime_error("not a reply: " + head);
  }
  size_t length = 0;
  if (!to_head &&
      std::regex_search(head, m, std::regex(R"(\r\nContent-Length: (\d+))", std::regex::icase))) {
    length = std::stoul(m[1].str());
  }
  if (text.size() < end + 4 + length) return false;
  out.status = std::stoi(head.substr(9, 3));
  out.says_close = std::regex_search(head, std::regex(R"(\r\nConnection: close(\r|$))"));
  out.body = text.substr(end + 4, length);
  text.erase(0, end + 4 + length);
  return true;
}

// `text`: what was already read of the replies; `head_first`: the first request was a HEAD.
Outcome read_outcome(RawConnection& c, std::string text = "", bool head_first = false) {
  Outcome o;
  auto deadline = std::chrono::steady_clock::now() + kBound;
  while (!o.pipelined_answered()) {
    Reply r;
    if (take_reply(text, r, head_first && o.replies.empty())) {
      o.replies.push_back(r);
      continue;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !c.readable(left)) throw std::runtime_error("no reply and no close");
    char buf[65536];
    ssize_t n = recv(c.fd(), buf, sizeof buf, 0);
    if (n <= 0) {
      o.closed = true;
      break;
    }
    text.append(buf, static_cast<size_t>(n));
  }
  return o;
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

std::string hex(size_t n) {
  char b[32];
  std::snprintf(b, sizeof b, "%zx", n);
  return b;
}

// A complete authenticated push storing the task `id`: run, it leaves a row behind.
std::string marker_push(const Account& a, const std::string& id) {
  std::string body = mt::one_batch("tasks", {mt::make_task(id, "不该运行的请求", "")}).dump();
  return mt::http_request("POST", "/api/v1/sync/push", body,
                          "Authorization: Bearer " + a.access + "\r\n");
}

struct Case {
  const char* name;
  // {M} is the marker push, {N} its length in decimal, {X} in hex. {SPLIT} splits the stream in
  // two sends, the second once the server has read the first.
  std::string stream;
  int status;
  bool closes;
};

std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// A field line of exactly `size` bytes, its CRLF included, with no space after the colon.
std::string field_line_of(size_t size) {
  return "X-Long:" + std::string(size - 9, 'a') + "\r\n";
}

const std::string kVerify = "POST /api/v1/captcha/verify HTTP/1.1\r\nHost: x\r\n";

// The streams the connection layer and the library used to read differently, and the other
// framing rules of HTTP/1.1 requests beside them.
const Case kCases[] = {
    // A body the routes read and refuse (it is no JSON), the connection going on: the baseline.
    {"framed by Content-Length", kVerify + "Content-Length: {N}\r\n\r\n{M}", 400, false},
    {"no space after the colon", kVerify + "Content-Length:{N}\r\n\r\n{M}", 400, false},
    {"blank lines before the request line", "\r\n\r\n" + kVerify + "Content-Length: {N}\r\n\r\n{M}",
     400, false},
    {"a blank line whose CR and LF come in separate reads",
     "\r{SPLIT}\n" + kVerify + "Content-Length: {N}\r\n\r\n{M}", 400, false},
    // Bodies the routes do not read are passed over, and the connection goes on as announced.
    {"GET with a body", "GET /api/v1/devices HTTP/1.1\r\nHost: x\r\nContent-Length: {N}\r\n\r\n{M}",
     401, false},
    {"HEAD with a body",
     "HEAD /api/v1/devices HTTP/1.1\r\nHost: x\r\nContent-Length: {N}\r\n\r\n{M}", 405, false},
    {"OPTIONS with a body",
     "OPTIONS /api/v1/sync/push HTTP/1.1\r\nHost: x\r\nContent-Length: {N}\r\n\r\n{M}", 204,
     false},
    // Valid heads, read as sent: no line grows on the way to the routes.
    {"a value of many '%'",
     kVerify + "X-Percent: " + std::string(3000, '%') + "\r\nContent-Length: {N}\r\n\r\n{M}", 400,
     false},
    {"a field line of 8192 bytes without a space after the colon",
     kVerify + field_line_of(8192) + "Content-Length: {N}\r\n\r\n{M}", 400, false},
    {"a second '?' in the query",
     "GET /api/v1/devices?a=1?b=2 HTTP/1.1\r\nHost: x\r\nContent-Length: {N}\r\n\r\n{M}", 401,
     false},
    {"a Content-Length with leading zeros, over 15 digits",
     kVerify + "Content-Length: 0000000000000000{N}\r\n\r\n{M}", 400, false},
    {"HTTP/1.2 read as HTTP/1.1",
     "POST /api/v1/captcha/verify HTTP/1.2\r\nHost: x\r\nContent-Length: {N}\r\n\r\n{M}", 400,
     false},
    // Line ends other than CRLF.
    {"bare LF before Content-Length", kVerify + "X: a\nContent-Length: {N}\r\n\r\n{M}", 400, true},
    {"bare LF before Transfer-Encoding",
     kVerify + "Content-Length: {N}\r\nX: a\nTransfer-Encoding: chunked\r\n\r\n{M}", 400, true},
    {"bare LF ending the request line",
     "POST /api/v1/captcha/verify HTTP/1.1\nHost: x\r\n"
     "Content-Length: {N}\r\n\r\n{M}",
     400, true},
    {"bare CR before Content-Length", kVerify + "X: a\rContent-Length: {N}\r\n\r\n{M}", 400, true},
    {"CR ending a Content-Length value", kVerify + "Content-Length: 0\r\r\n\r\n{M}", 400, true},
    {"only LF line ends",
     "POST /api/v1/captcha/verify HTTP/1.1\nHost: x\nContent-Length: {N}\n\n{M}", 400, true},
    // Field line syntax.
    {"space before the colon", kVerify + "Content-Length : {N}\r\n\r\n{M}", 400, true},
    {"tab before the colon", kVerify + "Content-Length\t: {N}\r\n\r\n{M}", 400, true},
    {"folded line after Content-Length", kVerify + "Content-Length: {N}\r\n 0\r\n\r\n{M}", 400,
     true},
    {"folded first field line",
     "POST /api/v1/captcha/verify HTTP/1.1\r\n Content-Length: {N}\r\n"
     "Host: x\r\n\r\n{M}",
     400, true},
    {"field line without a colon", kVerify + "Content-Length {N}\r\n\r\n{M}", 400, true},
    {"NUL in a value", kVerify + "X: a\0b\r\nContent-Length: {N}\r\n\r\n{M}"s, 400, true},
    // Content-Length.
    {"two different Content-Lengths",
     kVerify + "Content-Length: {N}\r\nContent-Length: 0\r\n\r\n{M}", 400, true},
    {"the same Content-Length twice",
     kVerify + "Content-Length: {N}\r\nContent-Length: {N}\r\n\r\n{M}", 400, true},
    {"a Content-Length list", kVerify + "Content-Length: {N}, {N}\r\n\r\n{M}", 400, true},
    {"a signed Content-Length", kVerify + "Content-Length: +{N}\r\n\r\n{M}", 400, true},
    {"a hex Content-Length", kVerify + "Content-Length: 0x{X}\r\n\r\n{M}", 400, true},
    {"a Content-Length over the limit", kVerify + "Content-Length: 16777217\r\n\r\n{M}", 413, true},
    {"a Content-Length over the route's limit", kVerify + "Content-Length: 4097\r\n\r\n{M}", 413,
     true},
    {"over the route's limit, the path escaped",
     "POST /api/v1/captcha/%76erify HTTP/1.1\r\nHost: x\r\nContent-Length: 4097\r\n\r\n{M}", 413,
     true},
    // Transfer-Encoding in any form: the server takes no chunked bodies and reads none.
    {"chunked", kVerify + "Transfer-Encoding: chunked\r\n\r\n{X}\r\n{M}\r\n0\r\n\r\n", 411, true},
    {"chunked beside a Content-Length",
     kVerify + "Transfer-Encoding: chunked\r\nContent-Length: {N}\r\n\r\n{M}", 411, true},
    {"space before the colon of Transfer-Encoding beside a Content-Length",
     kVerify + "Transfer-Encoding : chunked\r\nContent-Length: {N}\r\n\r\n{M}", 400, true},
    {"upper-case chunked", kVerify + "Transfer-Encoding: CHUNKED\r\nContent-Length: {N}\r\n\r\n{M}",
     411, true},
    // Chunked not last: where the body ends is unknown (RFC 9112 §6.3).
    {"identity", kVerify + "Transfer-Encoding: identity\r\nContent-Length: {N}\r\n\r\n{M}", 400,
     true},
    {"chunked, identity", kVerify + "Transfer-Encoding: chunked, identity\r\n\r\n{M}", 400, true},
    {"chunked on two lines, identity last",
     kVerify + "Transfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\n\r\n{M}", 400, true},
    {"gzip, chunked", kVerify + "Transfer-Encoding: gzip, chunked\r\n\r\n{M}", 411, true},
    // Host.
    {"no Host", "POST /api/v1/captcha/verify HTTP/1.1\r\nContent-Length: {N}\r\n\r\n{M}", 400,
     true},
    {"two Hosts", kVerify + "Host: y\r\nContent-Length: {N}\r\n\r\n{M}", 400, true},
    {"a Host with a space",
     "POST /api/v1/captcha/verify HTTP/1.1\r\nHost: x y\r\n"
     "Content-Length: {N}\r\n\r\n{M}",
     400, true},
    // The request line.
    {"two spaces in the request line",
     "POST  /api/v1/captcha/verify HTTP/1.1\r\nHost: x\r\n"
     "Content-Length: {N}\r\n\r\n{M}",
     400, true},
    {"an unknown version",
     "POST /api/v1/captcha/verify HTTP/2.0\r\nHost: x\r\n"
     "Content-Length: {N}\r\n\r\n{M}",
     505, true},
    {"an unknown method",
     "BREW /api/v1/captcha/verify HTTP/1.1\r\nHost: x\r\n"
     "Content-Length: {N}\r\n\r\n{M}",
     501, true},
    {"absolute-form target",
     "POST http://x/api/v1/captcha/verify HTTP/1.1\r\nHost: x\r\n"
     "Content-Length: {N}\r\n\r\n{M}",
     400, false},
    {"absolute-form target with userinfo",
     "POST http://u@x/api/v1/captcha/verify HTTP/1.1\r\nHost: x\r\nContent-Length: {N}\r\n\r\n{M}",
     400, true},
    // Refusals from the head alone close the connection: the push after them is not run.
    {"compressed, no body", kVerify + "Content-Encoding: gzip\r\n\r\n{M}", 415, true},
    // Field lines: as many as are taken, then one more.
    {"100 field lines", kVerify + repeated("X: a\r\n", 98) + "Content-Length: {N}\r\n\r\n{M}", 400,
     false},
    {"101 field lines", kVerify + repeated("X: a\r\n", 99) + "Content-Length: {N}\r\n\r\n{M}", 431,
     true},
    // A route that needs a login reads a body over the anonymous limit only for a valid token;
    // one within that limit is read and answered by the route.
    {"a push-sized body without a token",
     "POST /api/v1/sync/push HTTP/1.1\r\nHost: x\r\nContent-Length: 16777216\r\n\r\n{M}", 401,
     true},
    {"a push-sized body with a wrong token",
     "POST /api/v1/sync/push HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer wrong\r\n"
     "Content-Length: 16777216\r\n\r\n{M}",
     401, true},
    {"a small push without a token",
     "POST /api/v1/sync/push HTTP/1.1\r\nHost: x\r\nContent-Length: {N}\r\n\r\n{M}", 401,
     false},
    {"Expect beside a length over the limit",
     kVerify + "Expect: 100-continue\r\nContent-Length: 16777217\r\n\r\n{M}", 413, true},
    // Connection tokens, compared without case.
    {"Connection: close", kVerify + "Connection: close\r\nContent-Length: 0\r\n\r\n{M}", 400, true},
    {"Connection: Close", kVerify + "Connection: Close\r\nContent-Length: 0\r\n\r\n{M}", 400, true},
    {"close in a list", kVerify + "Connection: TE, CLOSE\r\nContent-Length: 0\r\n\r\n{M}", 400,
     true},
    {"HTTP/1.0", "POST /api/v1/captcha/verify HTTP/1.0\r\nContent-Length: 0\r\n\r\n{M}", 400, true},
    {"HTTP/1.0 keep-alive",
     "POST /api/v1/captcha/verify HTTP/1.0\r\nConnection: keep-alive\r\n"
     "Content-Length: {N}\r\n\r\n{M}",
     400, false},
};

// The stream of a case, its marker storing `id`, and where it is split (npos: nowhere).
struct Stream {
  std::string bytes;
  size_t split = std::string::npos;
};

Stream stream_of(const Case& c, const Account& a, const std::string& id) {
  std::string hidden = marker_push(a, id);
  std::string text = replace_all(c.stream, "{N}", std::to_string(hidden.size()));
  text = replace_all(text, "{X}", hex(hidden.size()));
  text = replace_all(text, "{M}", hidden);
  Stream out;
  out.split = text.find("{SPLIT}");
  if (out.split != std::string::npos) text.erase(out.split, 7);
  out.bytes = text + kPipelined;
  return out;
}

bool is_head_request(const Case& c) { return c.stream.rfind("HEAD ", 0) == 0; }

// The replies the case calls for.
void expect_replies(const Case& c, const Outcome& o) {
  ASSERT_FALSE(o.replies.empty());
  EXPECT_EQ(o.replies.front().status, c.status) << o.replies.front().body;
  EXPECT_EQ(o.interim(), 0) << "a 100 Continue for a body that was already sent or refused";
  if (c.closes) {
    EXPECT_TRUE(o.closed) << "the connection stayed open";
    EXPECT_EQ(o.final_statuses(), std::vector<int>{c.status}) << "more was run after the reply";
    EXPECT_TRUE(o.replies.front().says_close);
  } else {
    EXPECT_EQ(o.final_statuses(), (std::vector<int>{c.status, 200}))
        << (o.closed ? "closed after announcing keep-alive" : "");
    EXPECT_FALSE(o.replies.front().says_close);
  }
}

void expect_not_run(TestServer& s, const std::string& id) {
  EXPECT_EQ(s.sql_int("SELECT COUNT(*) FROM records WHERE id = '" + id + "'"), 0)
      << "the bytes of a body ran as a request";
}

// Sends each stream in two parts, the second once the server has read the first.
std::vector<Outcome> run_split(TestServer& s, const std::vector<Stream>& streams, bool head_first) {
  std::vector<std::unique_ptr<RawConnection>> conns;
  std::vector<const RawConnection*> sent;
  for (const auto& st : streams) {
    conns.push_back(std::make_unique<RawConnection>(s.port()));
    size_t first = std::min(st.split, st.bytes.size());
    if (!conns.back()->send_all(std::string_view(st.bytes).substr(0, first))) {
      throw std::runtime_error("the first part was not taken");
    }
    sent.push_back(conns.back().get());
  }
  if (!mt::server_read_all(s.port(), sent, kBound)) throw std::runtime_error("never read");
  for (size_t i = 0; i < streams.size(); ++i) {
    const Stream& st = streams[i];
    // Refused: the server may be done with the connection already.
    if (st.split < st.bytes.size()) conns[i]->send_all(std::string_view(st.bytes).substr(st.split));
  }
  std::vector<Outcome> out;
  for (auto& c : conns) out.push_back(read_outcome(*c, "", head_first));
  return out;
}

}  // namespace

TEST(Framing, NoByteOfABodyEverRunsAndDoubtfulFramingCloses) {
  TestServer s;
  Account a = s.create_account();
  int i = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string id = "marker-" + std::to_string(i++);
    Outcome o = run_split(s, {stream_of(c, a, id)}, is_head_request(c)).front();
    expect_replies(c, o);
    expect_not_run(s, id);
  }
}

// TCP may split a stream anywhere: each case, split at every byte in turn, is answered as whole.
TEST(Framing, TheSameBytesSplitAtAnyByteGetTheSameAnswer) {
  TestServer s;
  Account a = s.create_account();
  int i = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string id = "split-marker-" + std::to_string(i++);
    Stream whole = stream_of(c, a, id);
    whole.bytes.erase(whole.bytes.size() - kPipelined.size());  // split the case, not what follows
    // A thousand connections at a time: the server reads them all at once.
    const size_t batch = 1000;
    for (size_t from = 1; from < whole.bytes.size(); from += batch) {
      std::vector<Stream> splits;
      for (size_t at = from; at < std::min(from + batch, whole.bytes.size()); ++at) {
        splits.push_back({whole.bytes + kPipelined, at});
      }
      for (const Outcome& o : run_split(s, splits, is_head_request(c))) {
        expect_replies(c, o);
        if (HasFailure()) return;
      }
    }
    expect_not_run(s, id);
  }
}

TEST(Framing, AnAbsoluteFormTargetIsRoutedLikeItsPath) {
  TestServer s;
  RawConnection conn(s.port());
  ASSERT_TRUE(conn.send_all(
      "GET http://127.0.0.1/api/v1/settings/public HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  // Read like the pipelined request's reply: the settings, not the page or a 404.
  Outcome o = read_outcome(conn);
  EXPECT_TRUE(o.pipelined_answered()) << o.replies.front().body;
  EXPECT_EQ(o.final_statuses(), std::vector<int>{200});
}

TEST(Framing, OneContinueForABodyTheServerWaitsFor) {
  TestServer s;
  Account a = s.create_account();
  for (std::string expectation : {"100-continue", "100-Continue"}) {
    SCOPED_TRACE(expectation);
    std::string id = "continued-" + expectation;
    std::string body = mt::one_batch("tasks", {mt::make_task(id, "等待继续", "")}).dump();
    RawConnection conn(s.port());
    ASSERT_TRUE(conn.send_all(
        "POST /api/v1/sync/push HTTP/1.1\r\nHost: x\r\n"
        "Authorization: Bearer " +
        a.access +
        "\r\n"
        "Content-Type: application/json\r\nExpect: " +
        expectation + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"));
    // The body goes only once the server asked for it.
    std::string text;
    while (text.find("\r\n\r\n") == std::string::npos) {
      ASSERT_TRUE(conn.readable(kBound)) << "no 100 Continue";
      char buf[256];
      ssize_t n = recv(conn.fd(), buf, sizeof buf, 0);
      ASSERT_GT(n, 0);
      text.append(buf, static_cast<size_t>(n));
    }
    const std::string continue_reply = "HTTP/1.1 100 Continue\r\n\r\n";
    ASSERT_EQ(text.rfind(continue_reply, 0), 0u) << text;
    ASSERT_TRUE(conn.send_all(body + kPipelined));
    Outcome o = read_outcome(conn, text.substr(continue_reply.size()));
    EXPECT_EQ(o.interim(), 0) << "a second 100 Continue";
    EXPECT_EQ(o.final_statuses(), (std::vector<int>{200, 200}));
    EXPECT_EQ(s.sql_int("SELECT COUNT(*) FROM records WHERE id = '" + id + "'"), 1);
  }
}

// The routes read the target and the field values the client sent: a '?' inside the query, an
// escaped '%', and a field of '%' beside them.
TEST(Framing, TheRoutesSeeTheQueryAndFieldsAsSent) {
  TestServer s;
  Account a = s.create_account();
  ASSERT_EQ(s.post("/sync/push", mt::one_batch("tasks", {mt::make_task("odd", "折扣?100%", "")}),
                   a.access)
                .status,
            200);
  RawConnection conn(s.port());
  ASSERT_TRUE(conn.send_all(mt::http_request(
      "GET", "/api/v1/search?q=%E6%8A%98%E6%89%A3?100%25&limit=5", "",
      "Authorization: Bearer " + a.access + "\r\nX-Percent: " + std::string(3000, '%') + "\r\n")));
  mt::Response r = conn.read_reply(kBound);
  ASSERT_EQ(r.status, 200) << r.body;
  ASSERT_EQ(r.j["data"]["tasks"].size(), 1u) << r.body;
  EXPECT_EQ(r.j["data"]["tasks"][0]["content"], "折扣?100%");
}
