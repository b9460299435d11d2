// Bad input is refused with a clear Chinese message and stores nothing.
#include <gtest/gtest.h>

#include "server_harness.h"

using mt::Account;
using mt::json;
using mt::Response;
using mt::TestServer;

namespace {

// True as soon as one byte can start a common Chinese character in UTF-8: 请 is E8 AF B7, and E8
// lies in the range. ASCII text never matches, nor does full-width punctuation such as ，, which
// starts with EF. The loop variable must be unsigned, because as a signed char E8 would be
// negative and fail the comparison.
bool has_chinese(const std::string& s) {
  for (unsigned char c : s) {
    if (c >= 0xE4 && c <= 0xE9) return true;  // lead bytes of the common CJK block
  }
  return false;
}

// Builds n small valid records with the ids prefix0, prefix1 and so on. Starting from
// json::array() makes n = 0 give [] and not null.
json tasks_of(size_t n, const std::string& prefix) {
  json list = json::array();
  for (size_t i = 0; i < n; ++i) {
    list.push_back({{"id", prefix + std::to_string(i)}, {"content", "x"}, {"updated_at", 1}});
  }
  return list;
}

}  // namespace

TEST(BadInput, RefusedWithAChineseMessageAndNothingStored) {
  TestServer s;
  Account a = s.create_account();
  std::string deep = std::string(200, '[') + std::string(200, ']');
  // Neither list alone exceeds 500, but 300 + 201 = 501 does, so the limit has to be counted over
  // both lists together.
  json too_many = {{"tasks", tasks_of(300, "t")}, {"notes", tasks_of(201, "n")}};
  std::string huge =
      R"({"tasks":[{"id":"big","content":")" + std::string(17 * 1024 * 1024, 'a') + "\"}]}";

  // The body is a std::string because two rows carry a NUL in the middle. Adding '\0' as a char
  // keeps the bytes after it, where a plain C string would end there.
  struct Case {
    std::string name, path, body, content_type;
    int status;
    std::string message;  // empty: any Chinese text
  };
  // The numbers for since step through the ranges: 18446744073709551616 is 2^64 and fits no 64-bit
  // integer, 9223372036854775808 is 2^63 and fits only an unsigned one, and 1e300 is a valid
  // double far beyond both. 1e400 is too large even for a double, so parsing itself fails and the
  // message is the one for invalid JSON.
  const Case cases[] = {
      {"malformed JSON", "/sync/push", R"({"tasks":[)", "application/json", 400,
       "请求数据不是有效的 JSON"},
      {"not an object", "/sync/push", "[]", "application/json", 400, "请求数据必须是 JSON 对象"},
      {"array of the wrong type", "/sync/push", R"({"tasks":"x"})", "application/json", 400, ""},
      {"object instead of list", "/sync/push", R"({"notes":{}})", "application/json", 400, ""},
      {"501 records", "/sync/push", too_many.dump(), "application/json", 400,
       "单次同步最多 500 条记录"},
      {"body over 16 MiB", "/sync/push", huge, "application/json", 413, "请求内容过大"},
      {"not JSON content", "/sync/push", R"({"tasks":[]})", "text/plain", 415,
       "请求内容必须是 JSON"},
      {"nested too deep", "/sync/push", R"({"tasks":[{"id":"d","x":)" + deep + "}]}",
       "application/json", 400, ""},
      {"since as text", "/sync/pull", R"({"since":"abc"})", "application/json", 400, ""},
      {"since as list", "/sync/pull", R"({"since":[1]})", "application/json", 400, ""},
      {"bytes after a NUL", "/sync/pull", std::string(R"({"since":0})") + '\0' + "{]garbage",
       "application/json", 400, "请求数据不是有效的 JSON"},
      {"NUL inside the value", "/sync/push", std::string(R"({"tasks":[])") + '\0' + "]}",
       "application/json", 400, "请求数据不是有效的 JSON"},
      {"since beyond 64 bits", "/sync/pull", R"({"since":18446744073709551616})",
       "application/json", 400, "同步参数无效：since 必须是数字"},
      {"since just beyond int64", "/sync/pull", R"({"since":9223372036854775808})",
       "application/json", 400, "同步参数无效：since 必须是数字"},
      {"since as a huge float", "/sync/pull", R"({"since":1e300})", "application/json", 400,
       "同步参数无效：since 必须是数字"},
      {"number past double range", "/sync/pull", R"({"since":1e400})", "application/json", 400,
       "请求数据不是有效的 JSON"},
      {"invalid UTF-8", "/sync/push", "{\"tasks\":[{\"id\":\"u\",\"content\":\"\xff\xfe\"}]}",
       "application/json", 400, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Response r = s.request("POST", "/api/v1" + c.path, c.body,
                           {{"Authorization", "Bearer " + a.access}}, c.content_type);
    EXPECT_EQ(r.status, c.status) << r.body.substr(0, 200);
    // Must stop the test here, since value() below throws on a reply that is not an object.
    ASSERT_TRUE(r.j.is_object()) << r.body.substr(0, 200);
    std::string message = r.j.value("message", "");
    EXPECT_TRUE(has_chinese(message)) << message;
    if (!c.message.empty()) {
      EXPECT_EQ(message, c.message);
    }
    EXPECT_FALSE(r.j.value("error_code", "").empty());
    // Without this header on error replies too, a browser would hide the message from a page of
    // another origin.
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "*");
    // Checked after every row, so the trace names the input that got something stored.
    EXPECT_EQ(s.sql_int("SELECT COUNT(*) FROM records"), 0);
  }
  // The server is still fine afterwards.
  EXPECT_EQ(s.post("/sync/pull", {{"since", 0}}, a.access).status, 200);
}

TEST(BadInput, UnstorableRecordsAreLeftOutWhileTheRestSyncs) {
  TestServer s;
  Account a = s.create_account();
  json big = {{"id", "too-big"}, {"content", std::string(300 * 1024, 'x')}, {"updated_at", 1}};
  // Six entries cannot be stored: no id, a slash in the id, a numeric id, a plain string, 300 KiB
  // of content and a 65-character id. They surround nothing valid until the last entry, so good-1
  // is reached only if the bad ones are skipped and do not end the loop.
  json body = {
      {"tasks",
       json::array({json{{"content", "no id"}}, json{{"id", "a/b"}, {"content", "x"}},
                    json{{"id", 5}}, json("not an object"), big, json{{"id", std::string(65, 'a')}},
                    json{{"id", "good-1"}, {"content", "ok"}, {"updated_at", 1}}})}};
  Response r = s.post("/sync/push", body, a.access);
  ASSERT_EQ(r.status, 200) << r.body.substr(0, 300);
  // The reply lists only what was accepted, so a client can tell which records were left out.
  ASSERT_EQ(r.j["data"]["tasks"].size(), 1u);
  EXPECT_EQ(r.j["data"]["tasks"][0]["id"], "good-1");
  EXPECT_EQ(s.sql_int("SELECT COUNT(*) FROM records"), 1);
}

TEST(BadInput, AuthRoutesRefuseWrongTypesWithoutStoring) {
  TestServer s;
  // Each row has at least one field of the wrong JSON type, such as a code sent as the number
  // 123456 or an x sent as text. These must end in a 400 and not in a server error from a failed
  // conversion.
  struct {
    std::string path;
    json body;
  } cases[] = {
      {"/auth/login", {{"email", json::array()}, {"password", 5}}},
      {"/auth/verify-email", {{"email", "a@b.cn"}, {"code", 123456}, {"device_id", "d"}}},
      {"/auth/verify-email", {{"email", "a@b.cn"}, {"code", "123456"}, {"device_id", 7}}},
      {"/auth/reset-password", {{"email", "a@b.cn"}, {"code", "1"}, {"new_password", false}}},
      {"/captcha/verify", {{"id", "x"}, {"x", "12"}}},
      {"/auth/forgot-password", {{"email", nullptr}}},
  };
  for (const auto& c : cases) {
    Response r = s.post(c.path, c.body);
    EXPECT_EQ(r.status, 400) << c.path << " " << c.body.dump();
    EXPECT_TRUE(has_chinese(r.j.value("message", ""))) << r.body;
  }
  // The test creates no account itself, so any row in either table would come from one of the
  // refused requests.
  EXPECT_EQ(s.sql_int("SELECT COUNT(*) FROM users"), 0);
  EXPECT_EQ(s.sql_int("SELECT COUNT(*) FROM devices"), 0);
}
