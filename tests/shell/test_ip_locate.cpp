// Direct IP geolocation against a stub service on 127.0.0.1: reply checks, bodies, statuses,
// redirects, the total time limit (shortened here; the production value is asserted) and the
// proxy variables that must not matter.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "csp.h"
#include "ip_locate.h"
#include "platform/core/message.h"
#include "support/fake_app.h"

namespace {

namespace ms = merivane::shell;
using plat::Json;

// The coordinates are integers here but come back as 40.0 and -74.0, so the tests that use this
// reply also see the conversion to floating point.
const std::string kGood = R"({"latitude":40,"longitude":-74,"country_code":"US"})";

// The outer object is one level itself, so depth - 1 arrays are added: nested(127) holds 126 of
// them.
std::string nested(int depth) {
  // A good reply whose extra member nests arrays until the whole value is `depth` deep.
  return R"({"latitude":1.5,"longitude":2,"country_code":"NZ","x":)" + std::string(depth - 1, '[') +
         std::string(depth - 1, ']') + "}";
}

// A local HTTP service with one route for each behaviour under test. The handlers run on the
// server's threads, so tests set body and content_type before a lookup and not during one.
class Stub {
 public:
  Stub() {
    server_.Get("/", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(kGood, "application/json");
      res.set_header("X-Seen-UA",
                     req.has_header("User-Agent") ? req.get_header_value("User-Agent") : "<none>");
    });
    // body and content_type are read when the request comes in, so one stub can serve a whole
    // table of replies.
    server_.Get("/body", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, content_type);
    });
    server_.Get("/seen", [this](const httplib::Request& req, httplib::Response& res) {
      // An absent header is stored as an empty string, which is what the user agent test expects.
      seen_user_agent = req.has_header("User-Agent") ? req.get_header_value("User-Agent") : "";
      seen_accept = req.get_header_value("Accept");
      ++hits;
      res.set_content(kGood, "application/json");
    });
    server_.Get(R"(/status/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      // A body that never ends: the check must not wait for it.
      res.set_chunked_content_provider("application/json",
                                       [this](std::size_t, httplib::DataSink& sink) {
                                         // The status line and headers go out before this provider
                                         // runs, so the client knows the status while the body is
                                         // still open.
                                         sink.write("{", 1);
                                         stall();
                                         // Returning false ends the transfer as failed, so the
                                         // body is never completed.
                                         return false;
                                       });
    });
    // Each hop counts down by one, so /r/N takes exactly N redirects to reach the good reply at
    // /r/0.
    server_.Get(R"(/r/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      const int n = std::stoi(req.matches[1]);
      if (n == 0) {
        res.set_content(kGood, "application/json");
      } else {
        res.status = 302;
        res.set_header("Location", "/r/" + std::to_string(n - 1));
      }
    });
    server_.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "file:///etc/hostname");
    });
    server_.Get("/late-head", [this](const httplib::Request&, httplib::Response& res) {
      // The response is sent after the handler returns, so stalling here holds back even the
      // status line.
      stall();
      res.set_content(kGood, "application/json");
    });
    server_.Get("/stalled-body", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/json",
                                       [this](std::size_t, httplib::DataSink& sink) {
                                         // The 14 is the length of the text written, the start of
                                         // an object that is never closed.
                                         sink.write(R"({"latitude":1,)", 14);
                                         stall();
                                         return false;
                                       });
    });
    server_.Get(R"(/cc/(\w+))", [](const httplib::Request& req, httplib::Response& res) {
      // The delay keeps two lookups started together in flight at the same time, so mixed-up
      // answers would show.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      res.set_content(
          R"({"latitude":0,"longitude":0,"country_code":")" + std::string(req.matches[1]) + R"("})",
          "application/json");
    });
    // Stalled answers hold a worker each until the stub stops.
    server_.new_task_queue = [] { return new httplib::ThreadPool(32); };
    // Binding happens here and not on the thread, so port_ is fixed before url() can be called.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Stub() {
    // The order matters: stop_ first lets stalled handlers return, then the server stops
    // listening, and the join waits for it to finish. The thread must be joined before its member
    // is destroyed, or the program terminates.
    stop_ = true;
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  std::string body;
  std::string content_type = "application/json";
  std::string seen_user_agent, seen_accept;
  std::atomic<int> hits{0};

 private:
  // Holds the connection well past the test's time limit, until the stub stops.
  void stall() {
    // At most 300 steps of 10 ms, about 3 seconds, against a test limit of 1 second. Checking
    // stop_ at each step keeps the destructor from waiting out the rest.
    for (int i = 0; i < 300 && !stop_; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
};

// Has to stay well below the time stall() holds a connection, or the stalled routes would end on
// their own before the limit does.
constexpr std::chrono::milliseconds kShortLimit{1000};

// Folds success and failure into one string, so a table can expect either with a single
// comparison.
std::string answer(const plat::Outcome<ms::IpLocateResult>& r) {
  return r ? ms::serialize_ip_locate_result(r.value()) : r.error();
}

TEST(IpLocate, PayloadRules) {
  const std::string malformed(ms::kIpLocatePayloadMalformed);
  // Three members are required and the rest dropped. The numbers are written as floating point,
  // 1e2 as 100.0, and not checked for range, so latitude 500 passes. A success member refuses the
  // reply only when it is the boolean false; true, "x", null and 1 all pass. A number given as a
  // string is not converted.
  const struct {
    const char* reply;
    std::string answer;
  } cases[] = {
      {R"({"latitude":40,"longitude":-74,"country_code":"US"})",
       R"({"latitude":40.0,"longitude":-74.0,"country_code":"US"})"},
      {R"({"country_code":"","longitude":174.7762,"latitude":-41.2865,"ip":"1.2.3.4"})",
       R"({"latitude":-41.2865,"longitude":174.7762,"country_code":""})"},
      {R"({"latitude":500,"longitude":-1000,"country_code":"xx"})",
       R"({"latitude":500.0,"longitude":-1000.0,"country_code":"xx"})"},
      {R"({"latitude":0.1,"longitude":1e2,"country_code":"a\"b\\c\u0001é"})",
       R"({"latitude":0.1,"longitude":100.0,"country_code":"a\"b\\c\u0001é"})"},
      {R"({"latitude":1,"longitude":2,"country_code":"US","success":true})",
       R"({"latitude":1.0,"longitude":2.0,"country_code":"US"})"},
      {R"({"latitude":1,"longitude":2,"country_code":"US","success":"x"})",
       R"({"latitude":1.0,"longitude":2.0,"country_code":"US"})"},
      {R"({"latitude":1,"longitude":2,"country_code":"US","success":null})",
       R"({"latitude":1.0,"longitude":2.0,"country_code":"US"})"},
      {R"({"latitude":1,"longitude":2,"country_code":"US","success":1})",
       R"({"latitude":1.0,"longitude":2.0,"country_code":"US"})"},
      {R"({"latitude":1,"longitude":2,"country_code":"US","success":false})", malformed},
      {R"({"latitude":"40","longitude":2,"country_code":"US"})", malformed},
      {R"({"latitude":null,"longitude":2,"country_code":"US"})", malformed},
      {R"({"longitude":2,"country_code":"US"})", malformed},
      {R"({"latitude":1,"country_code":"US"})", malformed},
      {R"({"latitude":1,"longitude":2})", malformed},
      {R"({"latitude":1,"longitude":2,"country_code":null})", malformed},
      {R"({"latitude":1,"longitude":2,"country_code":1})", malformed},
      {R"([1,2,"US"])", malformed},
      {R"("US")", malformed},
      {R"(42)", malformed},
  };
  for (const auto& c : cases)
    EXPECT_EQ(answer(ms::parse_ip_locate_payload(Json::parse(c.reply))), c.answer) << c.reply;
}

TEST(IpLocate, BodyMustBeExactlyOneJsonValue) {
  Stub stub;
  // This is the answer when the body cannot be decoded. The "[]" row differs: it is valid JSON, so
  // it gets as far as the payload rules and their own error.
  const std::string decode_error = "error decoding response body";
  // The content type plays no part, and whitespace around the value is allowed. 127 levels of
  // nesting pass and 128 fail. 1e400 is too large for a double and fails the decode even in the
  // member x, which would otherwise be dropped. In the raw string, \xFF is a backslash sequence
  // that JSON does not know; the row with the byte order mark uses an ordinary string and holds
  // real bytes.
  const struct {
    std::string body;
    std::string content_type;
    std::string answer;
  } cases[] = {
      {kGood, "text/html; charset=latin1",
       R"({"latitude":40.0,"longitude":-74.0,"country_code":"US"})"},
      {" \t\r\n" + kGood + " \r\n\t", "application/json",
       R"({"latitude":40.0,"longitude":-74.0,"country_code":"US"})"},
      {nested(127), "application/json", R"({"latitude":1.5,"longitude":2.0,"country_code":"NZ"})"},
      {nested(128), "application/json", decode_error},
      {"", "application/json", decode_error},
      {"<html><body>busy</body></html>", "text/html", decode_error},
      {kGood + " x", "application/json", decode_error},
      {kGood + kGood, "application/json", decode_error},
      {R"({"latitude":1e400,"longitude":2,"country_code":"US"})", "application/json", decode_error},
      {R"({"latitude":1,"longitude":2,"country_code":"US","x":1e400})", "application/json",
       decode_error},
      {"\xEF\xBB\xBF" + kGood, "application/json", decode_error},
      {R"({"latitude":1,"longitude":2,"country_code":"\xFF"})", "application/json", decode_error},
      {"[]", "application/json", std::string(ms::kIpLocatePayloadMalformed)},
  };
  for (const auto& c : cases) {
    stub.body = c.body;
    stub.content_type = c.content_type;
    EXPECT_EQ(answer(ms::ip_locate(stub.url("/body"), kShortLimit)), c.answer)
        << c.body.substr(0, 60);
  }
}

TEST(IpLocate, StatusOutside2xxIsAnsweredWithoutReadingTheBody) {
  Stub stub;
  // Each body stalls far beyond the limit: reading it would end in the decode error instead.
  const struct {
    // The text is built from the status alone. A code without a known phrase, 599 here, gets a
    // placeholder in its place.
    int status;
    const char* answer;
  } cases[] = {
      {429, "ip-locate-direct http 429 Too Many Requests"},
      {304, "ip-locate-direct http 304 Not Modified"},
      {599, "ip-locate-direct http 599 <unknown status code>"},
      {404, "ip-locate-direct http 404 Not Found"},
      {503, "ip-locate-direct http 503 Service Unavailable"},
      {413, "ip-locate-direct http 413 Payload Too Large"},
      {418, "ip-locate-direct http 418 I'm a teapot"},
      {422, "ip-locate-direct http 422 Unprocessable Entity"},
      {510, "ip-locate-direct http 510 Not Extended"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(answer(ms::ip_locate(stub.url("/status/" + std::to_string(c.status)), kShortLimit)),
              c.answer);
  }
}

// From /r/11 ten redirects lead to /r/1, which asks for an eleventh; the error therefore names
// /r/1 and not the address first requested.
TEST(IpLocate, FollowsTenRedirectsButNotEleven) {
  Stub stub;
  EXPECT_EQ(answer(ms::ip_locate(stub.url("/r/10"), kShortLimit)),
            R"({"latitude":40.0,"longitude":-74.0,"country_code":"US"})");
  EXPECT_EQ(answer(ms::ip_locate(stub.url("/r/11"), kShortLimit)),
            "error following redirect for url (" + stub.url("/r/1") + ")");
  // A redirect away from the web is not followed.
  EXPECT_TRUE(answer(ms::ip_locate(stub.url("/to-file"), kShortLimit)).starts_with("error "));
}

// One limit covers the whole lookup, and the error tells how far it got: no response head by then
// is a sending error, a head with an unfinished body is a decoding error, with the same text as
// for invalid JSON.
TEST(IpLocate, TheTotalLimitSeparatesSendingFromDecoding) {
  Stub stub;
  EXPECT_EQ(answer(ms::ip_locate(stub.url("/late-head"), kShortLimit)),
            "error sending request for url (" + stub.url("/late-head") + ")");
  EXPECT_EQ(answer(ms::ip_locate(stub.url("/stalled-body"), kShortLimit)),
            "error decoding response body");

  // Nothing listens on a port just released.
  int closed_port;
  {
    httplib::Server probe;
    closed_port = probe.bind_to_any_port("127.0.0.1");
  }
  const std::string dead = "http://127.0.0.1:" + std::to_string(closed_port) + "/";
  // A failed connection is reported in the same form as a late response head, with the address
  // asked for.
  EXPECT_EQ(answer(ms::ip_locate(dead, kShortLimit)),
            "error sending request for url (" + dead + ")");
}

TEST(IpLocate, ProxySettingsAreIgnoredAndNoUserAgentIsSent) {
  Stub stub;
  const char* vars[] = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                        "HTTPS_PROXY", "all_proxy",  "ALL_PROXY"};
  // A lookup that used one of these would go to port 9 instead of the stub, and the hit count
  // below would stay at zero.
  for (const char* v : vars) setenv(v, "http://127.0.0.1:9/", 1);
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
  const auto r = ms::ip_locate(stub.url("/seen"), kShortLimit);
  // Removed before the checks, so that the settings do not outlast the one lookup they are meant
  // for.
  for (const char* v : vars) unsetenv(v);
  EXPECT_EQ(answer(r), R"({"latitude":40.0,"longitude":-74.0,"country_code":"US"})");
  // Exactly one request, so the lookup went straight to the stub and was not repeated.
  EXPECT_EQ(stub.hits.load(), 1);
  EXPECT_EQ(stub.seen_user_agent, "");
  EXPECT_EQ(stub.seen_accept, "*/*");
}

TEST(IpLocate, ConcurrentLookupsEachGetTheirOwnAnswer) {
  Stub stub;
  // The async policy forces a thread for each lookup; with the default policy they might run one
  // after the other inside get().
  auto a = std::async(std::launch::async,
                      [&] { return answer(ms::ip_locate(stub.url("/cc/AA"), kShortLimit)); });
  auto b = std::async(std::launch::async,
                      [&] { return answer(ms::ip_locate(stub.url("/cc/BB"), kShortLimit)); });
  EXPECT_EQ(a.get(), R"({"latitude":0.0,"longitude":0.0,"country_code":"AA"})");
  EXPECT_EQ(b.get(), R"({"latitude":0.0,"longitude":0.0,"country_code":"BB"})");
}

// The command's answer as the bridge hands it to the page: members in the order latitude,
// longitude, country_code (the page's JSON.parse keeps the text's order), whatever order the
// service used.
TEST(IpLocate, TheCommandAnswersThePageInItsOwnMemberOrder) {
  Stub stub;
  // The service sends the members in another order and adds success, so both the reordering and
  // the dropping of extras are visible in the answer.
  stub.body = R"({"country_code":"CN","success":true,"longitude":120.1551,"latitude":30.2741})";
  auto reply = std::make_shared<testing_support::RecordingReply>();
  ms::ip_locate_direct(reply, stub.url("/body"), kShortLimit);
  // Read without waiting, so the call above must have answered by the time it returns.
  ASSERT_TRUE(reply->value()) << reply->error().value_or("");
  EXPECT_EQ(plat::core::reply_ok(*reply->value()),
            R"({"ok":true,"value":{"latitude":30.2741,"longitude":120.1551,"country_code":"CN"}})");
}

TEST(IpLocate, ProductionSettings) {
  EXPECT_EQ(ms::kIpLocateTotalLimit, std::chrono::milliseconds(8000));
  // The address is the configured origin plus a slash; the tests above pass their own address and
  // limit instead.
  EXPECT_EQ(ms::ip_locate_url(), merivane::config::service_origins().ip_geolocation + "/");
  EXPECT_TRUE(ms::ip_locate_url().starts_with("https://"));
}

}  // namespace
