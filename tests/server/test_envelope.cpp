// Every reply is the JSON envelope with CORS headers, errors included; preflights are answered;
// public routes ignore whatever Authorization the page attaches; the page is served at "/".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "server_harness.h"

using mt::json;
using mt::Response;
using mt::TestServer;

namespace {

struct RouteCase {
  std::string method, path;
  json body;
  bool with_token;
  int status;
};

void expect_envelope(const Response& r, const std::string& what) {
  SCOPED_TRACE(what + " -> " + std::to_string(r.status) + " " + r.body.substr(0, 200));
  EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "*");
  EXPECT_NE(r.header("Content-Type").find("application/json"), std::string::npos);
  ASSERT_TRUE(r.j.is_object());
  if (r.status >= 200 && r.status < 300) {
    EXPECT_TRUE(r.j.contains("data"));
    EXPECT_TRUE(r.j["data"].is_object());
  } else {
    ASSERT_TRUE(r.j.contains("message"));
    ASSERT_TRUE(r.j["message"].is_string());
    EXPECT_FALSE(r.j["message"].get<std::string>().empty());
    EXPECT_TRUE(r.j["error_code"].is_string());
  }
}

}  // namespace

TEST(Envelope, EveryRouteAnswersWithEnvelopeAndCors) {
  TestServer s;
  mt::Account a = s.create_account();
  mt::Account taken = s.create_account();

  std::vector<RouteCase> cases = {
      {"GET", "/settings/public", nullptr, false, 200},
      {"GET", "/captcha/challenge", nullptr, false, 200},
      {"POST", "/captcha/verify", {{"id", "unknown"}, {"x", 10}}, false, 400},
      {"POST", "/auth/register", {{"email", "a@b.cn"}, {"password", "abc12345"}}, false, 400},
      {"POST",
       "/auth/register",
       {{"email", taken.email}, {"password", "abc12345"}, {"captcha_id", s.solve_captcha()}},
       false,
       409},
      {"POST",
       "/auth/verify-email",
       {{"email", "none@b.cn"}, {"code", "123456"}, {"device_id", "d"}},
       false,
       400},
      {"POST", "/auth/login", {{"email", a.email}, {"password", "x"}}, false, 400},
      {"POST", "/auth/refresh", {{"refresh_token", "nope"}}, false, 401},
      {"POST", "/auth/refresh", {{"refresh_token", a.refresh}}, false, 200},
      {"POST", "/auth/forgot-password", {{"email", a.email}}, false, 400},
      {"POST",
       "/auth/reset-password",
       {{"email", a.email}, {"code", "000000"}, {"new_password", "abc12345"}},
       false,
       400},
      {"POST", "/auth/change-password", {{"old_password", "x"}, {"new_password", "y"}}, false, 401},
      {"POST",
       "/auth/change-password",
       {{"old_password", "wrong1234"}, {"new_password", "abc12345"}},
       true,
       400},
      {"POST", "/sync/push", json::object(), false, 401},
      {"POST", "/sync/push", json::object(), true, 200},
      {"POST", "/sync/pull", {{"since", 0}}, false, 401},
      {"POST", "/sync/pull", {{"since", 0}}, true, 200},
      {"GET", "/devices", nullptr, false, 401},
      {"GET", "/devices", nullptr, true, 200},
      {"DELETE", "/devices/not-a-device", nullptr, true, 404},
      {"DELETE", "/devices/" + a.device_id, nullptr, false, 401},
      {"PUT", "/devices/me", {{"device_name", "书房电脑"}}, true, 200},
      {"PUT", "/devices/me", {{"device_name", ""}}, true, 400},
      {"GET", "/no/such/route", nullptr, false, 404},
      {"POST", "/settings/public", json::object(), false, 404},
  };
  for (const auto& c : cases) {
    httplib::Headers h;
    if (c.with_token) h.emplace("Authorization", "Bearer " + a.access);
    Response r = s.request(c.method, "/api/v1" + c.path, c.body.is_null() ? "" : c.body.dump(), h);
    std::string what = c.method + " " + c.path;
    EXPECT_EQ(r.status, c.status) << what << ": " << r.body;
    expect_envelope(r, what);
  }
}

TEST(Envelope, PreflightIsAnsweredOnEveryApiPath) {
  TestServer s;
  for (std::string path : {"/settings/public", "/auth/login", "/sync/push", "/devices/abc",
                           "/devices/me", "/not/yet/known"}) {
    httplib::Headers h = {{"Origin", "http://page.example"},
                          {"Access-Control-Request-Method", "POST"},
                          {"Access-Control-Request-Headers", "authorization,content-type"},
                          {"Access-Control-Request-Private-Network", "true"}};
    Response r = s.request("OPTIONS", "/api/v1" + path, "", h);
    SCOPED_TRACE(path);
    EXPECT_EQ(r.status, 204);
    // A 204 says nothing of a body (RFC 9110 §8.6).
    EXPECT_FALSE(r.headers.count("Content-Length") || r.headers.count("Transfer-Encoding"));
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "*");
    EXPECT_NE(r.header("Access-Control-Allow-Methods").find("DELETE"), std::string::npos);
    EXPECT_NE(r.header("Access-Control-Allow-Headers").find("Authorization"), std::string::npos);
    EXPECT_NE(r.header("Access-Control-Allow-Headers").find("Content-Type"), std::string::npos);
    EXPECT_EQ(r.header("Access-Control-Allow-Private-Network"), "true");
    EXPECT_EQ(r.header("Access-Control-Max-Age"), "86400");
  }
}

TEST(Envelope, AllowListEchoesOnlyListedOrigins) {
  TestServer s({"--cors-origins", "http://a.example, http://b.example"});
  struct {
    std::string origin, expect;
  } cases[] = {{"http://a.example", "http://a.example"},
               {"http://b.example", "http://b.example"},
               {"http://evil.example", ""}};
  for (const auto& c : cases) {
    for (std::string path : {"/api/v1/settings/public", "/api/v1/devices", "/api/v1/nothing"}) {
      Response r = s.request("GET", path, "", {{"Origin", c.origin}});
      EXPECT_EQ(r.header("Access-Control-Allow-Origin"), c.expect) << c.origin << " " << path;
      EXPECT_EQ(r.header("Vary"), "Origin");
    }
  }
}

TEST(Envelope, PublicRoutesIgnoreAGarbageToken) {
  TestServer s;
  httplib::Headers junk = {{"Authorization", "Bearer definitely-not-a-token"}};
  auto call = [&](const std::string& path, const json& body) {
    return s.request("POST", "/api/v1" + path, body.dump(), junk);
  };
  EXPECT_EQ(s.request("GET", "/api/v1/settings/public", "", junk).status, 200);
  Response ch = s.request("GET", "/api/v1/captcha/challenge", "", junk);
  ASSERT_EQ(ch.status, 200);
  std::string id = ch.j["data"]["id"];
  ASSERT_EQ(call("/captcha/verify", {{"id", id}, {"x", s.captcha_gap(id)}}).status, 200);

  std::string email = mt::unique_email();
  ASSERT_EQ(call("/auth/register", {{"email", email}, {"password", "abc12345"}, {"captcha_id", id}})
                .status,
            200);
  Response v = call("/auth/verify-email", {{"email", email},
                                           {"code", s.mail_code(email)},
                                           {"device_id", "inst-1"},
                                           {"device_name", "n"},
                                           {"device_type", "web"}});
  ASSERT_EQ(v.status, 200) << v.body;

  std::string cap = s.solve_captcha();
  Response login = call("/auth/login", {{"email", email},
                                        {"password", "abc12345"},
                                        {"captcha_id", cap},
                                        {"device_id", "inst-2"},
                                        {"device_name", "n"},
                                        {"device_type", "web"}});
  ASSERT_EQ(login.status, 200) << login.body;
  EXPECT_EQ(call("/auth/refresh", {{"refresh_token", login.j["data"]["refresh_token"]}}).status,
            200);
  EXPECT_EQ(
      call("/auth/forgot-password", {{"email", email}, {"captcha_id", s.solve_captcha()}}).status,
      200);
  Response reset = call(
      "/auth/reset-password",
      {{"email", email}, {"code", s.mail_code(email, "reset")}, {"new_password", "newpass99"}});
  EXPECT_EQ(reset.status, 200) << reset.body;
}

TEST(StaticPage, ServesTheWebRootWithFallbackAndNothingOutside) {
  namespace fs = std::filesystem;
  char tmpl[] = "/tmp/merivane-webroot-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  fs::path root = tmpl;
  fs::create_directories(root / "site" / "assets");
  std::ofstream(root / "site" / "index.html") << "<!doctype html><div id=root></div>";
  std::ofstream(root / "site" / "assets" / "main-abc.js") << "console.log(1)";
  std::ofstream(root / "secret.txt") << "secret";
  fs::create_symlink(root / "secret.txt", root / "site" / "link.txt");

  {
    TestServer s({"--web-root", (root / "site").string()});
    struct {
      std::string path;
      int status;
      std::string type_part, body_part;
    } cases[] = {
        {"/", 200, "text/html", "id=root"},
        {"/login", 200, "text/html", "id=root"},
        {"/settings/devices", 200, "text/html", "id=root"},
        {"/assets/main-abc.js", 200, "text/javascript", "console.log"},
        {"/assets/missing.js", 404, "application/json", "message"},
        {"/../secret.txt", 404, "application/json", "message"},
        {"/%2e%2e/secret.txt", 404, "application/json", "message"},
        {"/link.txt", 404, "application/json", "message"},
        {"/api/v1", 404, "application/json", "接口不存在"},
    };
    for (const auto& c : cases) {
      Response r = s.request("GET", c.path, "", {});
      EXPECT_EQ(r.status, c.status) << c.path;
      EXPECT_NE(r.header("Content-Type").find(c.type_part), std::string::npos) << c.path;
      EXPECT_NE(r.body.find(c.body_part), std::string::npos) << c.path << ": " << r.body;
      EXPECT_EQ(r.body.find("secret"), std::string::npos) << c.path;
    }
  }
  fs::remove_all(root);
}

// A GET of the API may count or write (a captcha challenge is made and counted toward the
// address's limit, a token check notes the device's activity): a HEAD there is refused and runs
// none of it, a path no route has is unknown to it as to a GET, and neither is kept by a cache
// nor offers ranges. Refusals from the request line carry codes of their own.
TEST(Envelope, HeadOfTheApiRunsNothingAndRefusalsCarryTheirOwnCodes) {
  TestServer s;
  mt::Account a = s.create_account();
  const int64_t challenges = s.sql_int("SELECT COUNT(*) FROM captchas");
  struct {
    std::string path;
    bool with_token;
    int status;
    std::string allow;
  } heads[] = {
      {"/api/v1/captcha/challenge", false, 405, "GET, OPTIONS"},
      {"/api/v1/devices", true, 405, "GET, OPTIONS"},
      {"/api/v1/sync/pull", true, 405, "POST, OPTIONS"},
      {"/api/v1/no/such/route", false, 404, ""},
      {"/api/v1", true, 404, ""},
  };
  for (const auto& h : heads) {
    SCOPED_TRACE(h.path);
    std::string bearer = h.with_token ? "Authorization: Bearer " + a.access + "\r\n" : "";
    mt::RawConnection c(s.port());
    ASSERT_TRUE(c.send_all("HEAD " + h.path + " HTTP/1.1\r\nHost: x\r\n" + bearer + "\r\n"));
    Response r = c.read_reply(std::chrono::seconds(10), true);
    EXPECT_EQ(r.status, h.status);
    EXPECT_EQ(r.header("Allow"), h.allow);
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(r.header("Cache-Control"), "no-store");
    EXPECT_EQ(r.header("Accept-Ranges"), "");
    if (h.status == 404) {
      ASSERT_TRUE(c.send_all("GET " + h.path + " HTTP/1.1\r\nHost: x\r\n" + bearer + "\r\n"));
      Response got = c.read_reply(std::chrono::seconds(10));
      EXPECT_EQ(got.status, 404);
      EXPECT_EQ(r.header("Content-Length"), std::to_string(got.body.size())) << "as for a GET";
      EXPECT_EQ(got.header("Cache-Control"), "no-store");
    }
  }
  EXPECT_EQ(s.sql_int("SELECT COUNT(*) FROM captchas"), challenges)
      << "a HEAD made a captcha challenge";

  struct {
    const char* name;
    std::string request;
    int status;
    std::string code;
  } refusals[] = {
      {"a request line over 8 KiB",
       "GET /api/v1/settings/public?x=" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n",
       414, "URI_TOO_LONG"},
      {"a method no route has", "BREW /api/v1/devices HTTP/1.1\r\nHost: x\r\n\r\n", 501,
       "NOT_IMPLEMENTED"},
      {"HTTP/2 in a request line", "GET / HTTP/2.0\r\nHost: x\r\n\r\n", 505,
       "VERSION_NOT_SUPPORTED"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.name);
    mt::RawConnection c(s.port());
    ASSERT_TRUE(c.send_all(r.request));
    Response reply = c.read_reply(std::chrono::seconds(10));
    EXPECT_EQ(reply.status, r.status);
    reply.j = json::parse(reply.body, nullptr, false);
    expect_envelope(reply, r.name);
    EXPECT_EQ(reply.j.value("error_code", ""), r.code);
  }
}
