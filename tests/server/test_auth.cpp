// Accounts and sessions: token life cycle, wrong credentials, captcha rules and mailed codes.
#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>

#include "server_harness.h"

using mt::Account;
using mt::json;
using mt::Response;
using mt::TestServer;

namespace {

// Returns the top-level "message" of a reply, or "" when the body is not a JSON object, because
// value() throws on anything else. An empty result therefore means either no message or no JSON
// object at all.
std::string msg(const Response& r) { return r.j.is_object() ? r.j.value("message", "") : ""; }

// All logins that leave out the device share the installation "inst-login", so repeated calls act
// as one device. The captcha has to be freshly solved for each body, since the first request that
// presents an id uses it up.
json login_body(const std::string& email, const std::string& pw, const std::string& captcha,
                const std::string& device = "inst-login") {
  return {{"email", email},      {"password", pw},     {"captcha_id", captcha},
          {"device_id", device}, {"device_name", "n"}, {"device_type", "desktop"}};
}

}  // namespace

TEST(Tokens, LifeCycleFromLoginToRevokedDevice) {
  TestServer s;
  Account a = s.create_account();
  // The default username is the part of the address before the '@'.
  EXPECT_EQ(a.username, a.email.substr(0, a.email.find('@')));
  ASSERT_EQ(s.get("/devices", a.access).status, 200);

  // The access token runs out: 401, and a refresh brings a new one on the same refresh token.
  s.sql("UPDATE tokens SET expires_at = 0 WHERE kind = 'access'");
  EXPECT_EQ(s.get("/devices", a.access).status, 401);
  // The refresh token is not rotated: the reply must carry the same one, and the same token is
  // tried again below once its device is revoked.
  Response ref = s.post("/auth/refresh", {{"refresh_token", a.refresh}});
  ASSERT_EQ(ref.status, 200) << ref.body;
  std::string fresh = ref.j["data"]["access_token"];
  EXPECT_NE(fresh, a.access);
  EXPECT_EQ(ref.j["data"]["refresh_token"], a.refresh);
  EXPECT_EQ(ref.j["data"]["user_id"], a.user_id);
  EXPECT_EQ(ref.j["data"]["device_id"], a.device_id);
  EXPECT_FALSE(ref.j["data"]["username"].get<std::string>().empty());
  EXPECT_EQ(s.get("/devices", fresh).status, 200);

  // A second installation revokes the first: both its access and its refresh are dead.
  Account b = s.login(a.email, a.password, "inst-second");
  EXPECT_NE(b.device_id, a.device_id);
  // A session may not revoke its own device. The refusal is a 400, so the session stays usable and
  // can revoke the other device next.
  Response own = s.del("/devices/" + b.device_id, b.access);
  EXPECT_EQ(own.status, 400);
  EXPECT_EQ(msg(own), "不能下线当前正在使用的设备，请使用退出登录");
  ASSERT_EQ(s.del("/devices/" + a.device_id, b.access).status, 200);
  // Uses the refreshed token because a.access was already expired by the UPDATE above, so a 401
  // for it would prove nothing about the revocation.
  EXPECT_EQ(s.get("/devices", fresh).status, 401);
  EXPECT_EQ(s.post("/sync/pull", {{"since", 0}}, fresh).status, 401);
  EXPECT_EQ(s.post("/auth/refresh", {{"refresh_token", a.refresh}}).status, 401);

  Response list = s.get("/devices", b.access);
  ASSERT_EQ(list.status, 200);
  int revoked = 0;
  // Each bool adds 0 or 1. A sum of 1 shows that the revoked device stays in the list, marked,
  // while the one asking is not marked.
  for (auto& d : list.j["data"]["devices"]) revoked += d["revoked"].get<bool>();
  EXPECT_EQ(revoked, 1);

  // Logging in again from the revoked installation reuses and revives its record.
  Account again = s.login(a.email, a.password, a.client_device_id);
  EXPECT_EQ(again.device_id, a.device_id);
  EXPECT_EQ(s.get("/devices", again.access).status, 200);
}

TEST(Tokens, WrongCredentialsAre400AndNever401) {
  TestServer s;
  Account a = s.create_account();
  // This second session exists only to be ended by the password change further down.
  Account other = s.login(a.email, a.password, "inst-other");

  Response wrong = s.post("/auth/login", login_body(a.email, "wrong-pass1", s.solve_captcha()));
  EXPECT_EQ(wrong.status, 400);
  EXPECT_EQ(msg(wrong), "邮箱或密码错误");
  // An unknown address gets the same status and text as a wrong password, so the reply does not
  // tell whether the address is registered.
  Response unknown =
      s.post("/auth/login", login_body("nobody@example.com", "wrong-pass1", s.solve_captcha()));
  EXPECT_EQ(unknown.status, 400);
  EXPECT_EQ(msg(unknown), "邮箱或密码错误");

  // The new password here is acceptable, so only the old one can cause the refusal. The next
  // request turns this round: right old password, weak new one.
  Response bad_old =
      s.post("/auth/change-password",
             {{"old_password", "not-it-123"}, {"new_password", "brandnew1"}}, a.access);
  EXPECT_EQ(bad_old.status, 400);
  EXPECT_EQ(msg(bad_old), "原密码错误");
  Response weak = s.post("/auth/change-password",
                         {{"old_password", a.password}, {"new_password", "short"}}, a.access);
  EXPECT_EQ(weak.status, 400);
  EXPECT_EQ(msg(weak), "新密码需至少 8 位且包含字母和数字");

  Response ok = s.post("/auth/change-password",
                       {{"old_password", a.password}, {"new_password", "brandnew1"}}, a.access);
  ASSERT_EQ(ok.status, 200) << ok.body;
  // The caller keeps its session; every other device must log in again.
  EXPECT_EQ(s.get("/devices", a.access).status, 200);
  EXPECT_EQ(s.post("/auth/refresh", {{"refresh_token", a.refresh}}).status, 200);
  EXPECT_EQ(s.get("/devices", other.access).status, 401);
  // The old password must stop working and the new one must work. Each login solves its own
  // captcha, so a used id cannot be the reason for the 400.
  EXPECT_EQ(s.post("/auth/login", login_body(a.email, a.password, s.solve_captcha())).status, 400);
  EXPECT_EQ(s.post("/auth/login", login_body(a.email, "brandnew1", s.solve_captcha())).status, 200);
}

TEST(Tokens, RefreshAnswersEveryBadInputWithoutA5xx) {
  TestServer s;
  // The bodies go out as raw text because several are not JSON at all. The others cover the wrong
  // top-level type and a missing, numeric, empty, null, overlong or unknown token.
  for (const std::string& body : std::vector<std::string>{
           "", "{}", "[]", "not json", R"({"refresh_token":5})", R"({"refresh_token":""})",
           R"({"refresh_token":null})", R"({"refresh_token":")" + std::string(5000, 'a') + "\"}",
           R"({"refresh_token":"abc"})"}) {
    Response r = s.post_raw("/auth/refresh", body, "garbage");
    // A token longer than the route's body limit is refused from the head (413).
    EXPECT_TRUE(r.status == 400 || r.status == 401 || r.status == 413) << body << " -> " << r.status;
    // msg() gives "" for a body that is no JSON object, so this also checks that each refusal is a
    // JSON object with a message in it.
    EXPECT_FALSE(msg(r).empty());
  }
}

TEST(Tokens, LoginLocksAfterRepeatedFailures) {
  // A limit of 3 keeps the test short: three misses each answer 400, and the fourth attempt meets
  // the lock.
  TestServer s({"--login-failures", "3"});
  Account a = s.create_account();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(s.post("/auth/login", login_body(a.email, "bad-pass-1", s.solve_captcha())).status,
              400);
  }
  // This attempt has the right password and a fresh captcha, so only the count of earlier failures
  // can refuse it. A lock that let correct passwords through would answer 200 here.
  Response locked = s.post("/auth/login", login_body(a.email, a.password, s.solve_captcha()));
  EXPECT_EQ(locked.status, 429);
  EXPECT_EQ(msg(locked), "尝试次数过多，请稍后再试");
}

TEST(Devices, RenameChecksTheName) {
  TestServer s;
  Account a = s.create_account();
  // The rows run in order against one device. They cover outer spaces being trimmed, a name of
  // spaces only, exactly 32 characters, and 33 Chinese characters (three times ten plus three),
  // one over the limit. The last column is the stored name for a 200 and the message otherwise.
  struct {
    std::string name;
    int status;
    std::string stored_or_message;
  } cases[] = {
      {"  书房的电脑  ", 200, "书房的电脑"},
      {"   ", 400, "请输入设备名"},
      {std::string(32 * 3, 'x').substr(0, 32), 200, std::string(32, 'x')},
      {"一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三", 400,
       "设备名最多 32 字"},
  };
  for (const auto& c : cases) {
    Response r = s.put("/devices/me", {{"device_name", c.name}}, a.access);
    EXPECT_EQ(r.status, c.status) << c.name;
    if (c.status == 200) {
      EXPECT_EQ(r.j["data"]["device_name"], c.stored_or_message);
    } else {
      EXPECT_EQ(msg(r), c.stored_or_message);
    }
  }
  Response list = s.get("/devices", a.access);
  // The 33-character name came last and was refused, so the device must still carry the 32 x's
  // from the row before it.
  EXPECT_EQ(list.j["data"]["devices"][0]["device_name"], std::string(32, 'x'));
}

TEST(Devices, TheListShowsTheAskingDeviceActiveNow) {
  // The token check records the activity of a device idle for long; the list read in the same
  // request must already show it.
  TestServer s;
  Account a = s.create_account();
  // Puts the last activity at one second after the epoch, so the device counts as long idle when
  // the next request arrives.
  s.sql("UPDATE devices SET last_active_at = 1000");
  // Taken before the request and in milliseconds, the unit of last_active_at, so a stamp written
  // while the request is handled cannot be smaller.
  int64_t before = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  Response list = s.get("/devices", a.access);
  ASSERT_EQ(list.status, 200) << list.body;
  ASSERT_EQ(list.j["data"]["devices"].size(), 1u);
  EXPECT_GE(list.j["data"]["devices"][0]["last_active_at"].get<int64_t>(), before);
}

TEST(Captcha, PicturesAreDataUrlPngsOfTheAnnouncedSize) {
  // sodium_init() returns 1 when the library is already initialised and -1 on failure, so both 0
  // and 1 are fine.
  ASSERT_GE(sodium_init(), 0);
  TestServer s;
  Response r = s.get("/captcha/challenge");
  ASSERT_EQ(r.status, 200);
  const json& d = r.j["data"];
  // Pairs each picture with the size announced in the same reply. The JSON numbers convert to int
  // here, and a missing field would throw.
  struct {
    const char* field;
    int w, h;
  } pics[] = {{"bg", d["canvas_w"], d["canvas_h"]}, {"piece", d["piece_w"], d["piece_h"]}};
  for (const auto& p : pics) {
    std::string url = d[p.field];
    const std::string prefix = "data:image/png;base64,";
    // rfind with start position 0 can match only at the beginning, so this is a prefix test.
    ASSERT_EQ(url.rfind(prefix, 0), 0u) << p.field;
    std::string b64 = url.substr(prefix.size());
    // Base64 text is longer than the bytes it encodes, so a buffer of its length is large enough.
    // It is cut to the decoded length afterwards.
    std::string bin(b64.size(), '\0');
    size_t len = 0;
    // With no characters to ignore and no end pointer, decoding fails on any stray or trailing
    // character, so the whole rest of the URL must be valid padded base64.
    ASSERT_EQ(
        sodium_base642bin(reinterpret_cast<unsigned char*>(bin.data()), bin.size(), b64.data(),
                          b64.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL),
        0);
    bin.resize(len);
    ASSERT_EQ(bin.substr(1, 3), "PNG");
    // PNG stores numbers with the high byte first. After the 8-byte signature come the 4-byte
    // length and 4-byte type of the IHDR chunk, which puts the width at offset 16 and the height
    // at 20. The bytes 00 00 01 40 give 256 + 64 = 320. Without the casts to uint8_t, a byte of
    // 0x80 or more could be sign-extended and spoil the sum.
    auto be32 = [&](size_t off) {
      return (static_cast<uint8_t>(bin[off]) << 24) | (static_cast<uint8_t>(bin[off + 1]) << 16) |
             (static_cast<uint8_t>(bin[off + 2]) << 8) | static_cast<uint8_t>(bin[off + 3]);
    };
    EXPECT_EQ(static_cast<int>(be32(16)), p.w) << p.field;
    EXPECT_EQ(static_cast<int>(be32(20)), p.h) << p.field;
  }
  int gap_y = d["gap_y"];
  EXPECT_EQ(gap_y, s.sql_int("SELECT gap_y FROM captchas WHERE id = '" +
                             d["id"].get<std::string>() + "'"));
  // The piece must fit inside the canvas at its row: with a canvas 160 high and a piece 40 high,
  // gap_y could be at most 120.
  EXPECT_LE(gap_y, d["canvas_h"].get<int>() - d["piece_h"].get<int>());
}

TEST(Captcha, ToleranceOneTryExpiryAndSingleUse) {
  TestServer s;
  // The tolerance includes its ends: for a gap at 120, an x from 115 to 125 passes, while 114 and
  // 126 are refused. Each row takes a new challenge because one verify uses it up.
  struct {
    int offset;
    int status;
  } tolerance[] = {{0, 200}, {5, 200}, {-5, 200}, {6, 400}, {-6, 400}, {40, 400}};
  for (const auto& t : tolerance) {
    std::string id = s.new_challenge();
    Response r = s.post("/captcha/verify", {{"id", id}, {"x", s.captcha_gap(id) + t.offset}});
    EXPECT_EQ(r.status, t.status) << "offset " << t.offset;
  }

  // One verify per challenge: a miss kills it, and so does a second attempt after a pass.
  std::string missed = s.new_challenge();
  int gap = s.captcha_gap(missed);
  EXPECT_EQ(s.post("/captcha/verify", {{"id", missed}, {"x", gap + 30}}).status, 400);
  // The exact gap is sent this time, so the refusal can only come from the earlier miss.
  EXPECT_EQ(s.post("/captcha/verify", {{"id", missed}, {"x", gap}}).status, 400);
  std::string passed = s.new_challenge();
  gap = s.captcha_gap(passed);
  EXPECT_EQ(s.post("/captcha/verify", {{"id", passed}, {"x", gap}}).status, 200);
  EXPECT_EQ(s.post("/captcha/verify", {{"id", passed}, {"x", gap}}).status, 400);

  // An expired challenge is refused even with the right answer.
  std::string old = s.new_challenge();
  s.sql("UPDATE captchas SET expires_at = 0 WHERE id = '" + old + "'");
  EXPECT_EQ(s.post("/captcha/verify", {{"id", old}, {"x", s.captcha_gap(old)}}).status, 400);

  // A solved id is used up by the first request that presents it, whatever its outcome.
  Account a = s.create_account();
  std::string solved = s.solve_captcha();
  // The login fails on its password but still spends the captcha. The next one has the right
  // password and is refused with the captcha message, so a solved id does not allow several
  // password guesses.
  EXPECT_EQ(s.post("/auth/login", login_body(a.email, "bad-pass-1", solved)).status, 400);
  Response reuse = s.post("/auth/login", login_body(a.email, a.password, solved));
  EXPECT_EQ(reuse.status, 400);
  EXPECT_EQ(msg(reuse), "图形验证已失效，请重新验证");
  // Unsolved and expired solved ids are refused too.
  EXPECT_EQ(msg(s.post("/auth/login", login_body(a.email, a.password, s.new_challenge()))),
            "图形验证已失效，请重新验证");
  std::string stale = s.solve_captcha();
  s.sql("UPDATE captchas SET expires_at = 0 WHERE id = '" + stale + "'");
  EXPECT_EQ(s.post("/auth/login", login_body(a.email, a.password, stale)).status, 400);
}

TEST(Codes, ExpiryTriesSingleUseAndThrottle) {
  TestServer s;
  // Solves a new captcha on every call, so a 429 or 409 below comes from the address and not from
  // a used id. The default password satisfies the password rule.
  auto reg = [&](const std::string& email, const std::string& pw = "abc12345") {
    return s.post("/auth/register",
                  {{"email", email}, {"password", pw}, {"captcha_id", s.solve_captcha()}});
  };
  auto verify = [&](const std::string& email, const std::string& code) {
    return s.post("/auth/verify-email", {{"email", email},
                                         {"code", code},
                                         {"device_id", "inst"},
                                         {"device_name", "n"},
                                         {"device_type", "web"}});
  };
  // Gives a six-digit code certain to differ from the real one, even if that happens to be 000000.
  auto wrong = [](const std::string& code) { return code == "000000" ? "111111" : "000000"; };

  // A code survives four misses, so the right code still works as the fifth try. The fifth miss
  // kills it, and the right code as the sixth try is refused like a wrong one.
  struct {
    const char* name;
    int wrong_tries;
    bool expire;
    int status;
  } cases[] = {
      {"right code at once", 0, false, 200},
      {"right code after four misses", 4, false, 200},
      {"right code after five misses (sixth try)", 5, false, 400},
      {"expired code", 0, true, 400},
  };
  for (const auto& c : cases) {
    // Every row registers its own address, so neither the miss count nor the one-minute throttle
    // of one row reaches the next.
    std::string email = mt::unique_email();
    Response r = reg(email);
    ASSERT_EQ(r.status, 200) << r.body;
    std::string code = s.mail_code(email);
    ASSERT_EQ(code.size(), 6u);
    EXPECT_EQ(r.body.find(code), std::string::npos) << "the code must never be in a reply";
    for (int i = 0; i < c.wrong_tries; ++i) {
      Response w = verify(email, wrong(code));
      EXPECT_EQ(w.status, 400);
      EXPECT_EQ(msg(w), "验证码错误或已过期");
    }
    // Expires all codes in the table, which is harmless because the earlier rows are finished with
    // theirs.
    if (c.expire) s.sql("UPDATE email_codes SET expires_at = 0");
    Response v = verify(email, code);
    EXPECT_EQ(v.status, c.status) << c.name << ": " << v.body;
    if (c.status == 200) {
      EXPECT_EQ(v.body.find(code), std::string::npos);
      // Single use.
      EXPECT_EQ(verify(email, code).status, 400) << c.name;
    }
  }

  // A second code within a minute is refused and the pending password stays.
  std::string email = mt::unique_email();
  ASSERT_EQ(reg(email, "first1234").status, 200);
  Response again = reg(email, "second1234");
  EXPECT_EQ(again.status, 429);
  EXPECT_EQ(msg(again), "发送过于频繁，请稍后再试");
  // The code from the first mail must still work after the refused repeat. The login that follows
  // shows which password was kept: had the second request replaced it, first1234 would fail.
  ASSERT_EQ(verify(email, s.mail_code(email)).status, 200);
  EXPECT_EQ(s.post("/auth/login", login_body(email, "first1234", s.solve_captcha())).status, 200);
  // Now verified: registering again is a conflict.
  Response dup = reg(email);
  EXPECT_EQ(dup.status, 409);
  EXPECT_EQ(msg(dup), "该邮箱已注册，请直接登录");
}

TEST(Codes, RegisterChecksAddressAndPassword) {
  TestServer s;
  // The fields are json rather than strings so that a number and a null can be sent. Each row
  // breaks one field and keeps the other valid, so the message shows which check refused it. The
  // 130-character password has both letters and a digit and fails on its length alone.
  struct {
    json email, password;
    std::string message;
  } cases[] = {
      {"not-an-address", "abc12345", "邮箱格式不正确"},
      {"a b@c.cn", "abc12345", "邮箱格式不正确"},
      {"a@b", "abc12345", "邮箱格式不正确"},
      {42, "abc12345", "邮箱格式不正确"},
      {"ok@b.cn", "abcdefgh", "密码需至少 8 位且包含字母和数字"},
      {"ok@b.cn", "12345678", "密码需至少 8 位且包含字母和数字"},
      {"ok@b.cn", "ab1", "密码需至少 8 位且包含字母和数字"},
      {"ok@b.cn", std::string(129, 'a') + "1", "密码需至少 8 位且包含字母和数字"},
      {"ok@b.cn", nullptr, "密码需至少 8 位且包含字母和数字"},
  };
  for (const auto& c : cases) {
    Response r =
        s.post("/auth/register",
               {{"email", c.email}, {"password", c.password}, {"captcha_id", s.solve_captcha()}});
    EXPECT_EQ(r.status, 400) << c.email.dump();
    EXPECT_EQ(msg(r), c.message) << c.email.dump();
  }
  EXPECT_EQ(s.sql_int("SELECT COUNT(*) FROM users"), 0);
  EXPECT_EQ(s.mail_count(), 0);
}

TEST(Codes, ForgotPasswordAnswersAlikeAndResetRevokesSessions) {
  TestServer s;
  Account a = s.create_account();
  // A registered but never verified address. It must be treated like an unknown one: same answer,
  // no reset mail.
  std::string pending = mt::unique_email();
  ASSERT_EQ(
      s.post("/auth/register",
             {{"email", pending}, {"password", "abc12345"}, {"captcha_id", s.solve_captcha()}})
          .status,
      200);
  // Counted after the registration mail, so the later comparison sees only what the three requests
  // below add.
  int mails_before = s.mail_count();

  std::vector<Response> answers;
  for (std::string email : {a.email, std::string("nobody@example.com"), pending}) {
    answers.push_back(
        s.post("/auth/forgot-password", {{"email", email}, {"captcha_id", s.solve_captcha()}}));
  }
  for (const auto& r : answers) {
    EXPECT_EQ(r.status, answers[0].status);
    EXPECT_EQ(r.body, answers[0].body);
  }
  EXPECT_EQ(answers[0].status, 200);
  // The text sits under data.message as in any success. A top-level message, which msg() reads,
  // would mark the reply as an error.
  EXPECT_EQ(msg(answers[0]), "");
  EXPECT_EQ(answers[0].j["data"]["message"], "若该邮箱已注册，验证码已发送");
  // Only the verified account got a mail (written after the reply), and its code is in no reply.
  std::string code = s.mail_code(a.email, "reset");
  ASSERT_EQ(code.size(), 6u);
  EXPECT_EQ(s.mail_count(), mails_before + 1);
  for (const auto& r : answers) EXPECT_EQ(r.body.find(code), std::string::npos);
  // A throttled repeat answers the same too.
  Response repeat =
      s.post("/auth/forgot-password", {{"email", a.email}, {"captcha_id", s.solve_captcha()}});
  EXPECT_EQ(repeat.body, answers[0].body);

  // Neither the weak password nor the single wrong code may use up the mailed code, since the same
  // code has to succeed right after them.
  Response weak = s.post("/auth/reset-password",
                         {{"email", a.email}, {"code", code}, {"new_password", "short"}});
  EXPECT_EQ(weak.status, 400);
  Response bad = s.post("/auth/reset-password", {{"email", a.email},
                                                 {"code", "999999" == code ? "888888" : "999999"},
                                                 {"new_password", "reset1234"}});
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(msg(bad), "验证码错误或已过期");
  Response ok = s.post("/auth/reset-password",
                       {{"email", a.email}, {"code", code}, {"new_password", "reset1234"}});
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(ok.body.find(code), std::string::npos);
  // Unlike a password change, which spares the session that asked, a reset ends the account's
  // existing sessions, both access and refresh tokens.
  EXPECT_EQ(s.get("/devices", a.access).status, 401);
  EXPECT_EQ(s.post("/auth/refresh", {{"refresh_token", a.refresh}}).status, 401);
  EXPECT_EQ(s.post("/auth/login", login_body(a.email, "reset1234", s.solve_captcha())).status, 200);
}

TEST(Accounts, DisabledAccountGets403OnSync) {
  TestServer s;
  Account a = s.create_account();
  // No WHERE is needed because this server has a single account. The token was issued before, so
  // the 403s below show that the flag is looked up per request.
  s.sql("UPDATE users SET disabled = 1");
  Response push = s.post("/sync/push", json::object(), a.access);
  EXPECT_EQ(push.status, 403);
  EXPECT_EQ(msg(push), "账户已被停用，请联系管理员");
  // A body over what a client without a token may send is refused from its head alike.
  Response large = s.post("/sync/push", {{"pad", std::string(8000, 'x')}}, a.access);
  EXPECT_EQ(large.status, 403);
  EXPECT_EQ(msg(large), "账户已被停用，请联系管理员");
  // The body was not read, so its bytes would be taken for the next request if the connection
  // stayed open.
  EXPECT_EQ(large.header("Connection"), "close");
  EXPECT_EQ(s.post("/sync/pull", {{"since", 0}}, a.access).status, 403);
  EXPECT_EQ(s.post("/auth/login", login_body(a.email, a.password, s.solve_captcha())).status, 403);
}
