// Requests raced against each other, step by step: the held server stops one request between
// the check that let it in and the write that stores what it asked for, the test answers
// another meanwhile, then lets the first go on. Nothing a revocation's answer shut out may be
// stored after that answer.
#include <gtest/gtest.h>

#include <functional>

#include "held_requests.h"
#include "sync_fixtures.h"

using namespace mt;

namespace {

std::string msg(const Response& r) { return r.j.is_object() ? r.j.value("message", "") : ""; }

json login_body(TestServer& s, const Account& a, const std::string& password,
                const std::string& device) {
  return {{"email", a.email},    {"password", password}, {"captcha_id", s.solve_captcha()},
          {"device_id", device}, {"device_name", "n"},   {"device_type", "desktop"}};
}

json change_body(const std::string& old_password, const std::string& new_password) {
  return {{"old_password", old_password}, {"new_password", new_password}};
}

int64_t stored(TestServer& s, const std::string& id) {
  return s.sql_int("SELECT COUNT(*) FROM records WHERE id = '" + id + "'");
}

}  // namespace

// "下线" from another device, or a password change there, while this device's push waits
// between its token check and its write: the push is refused once the revocation has answered.
TEST(Races, APushHeldPastItsDevicesRevocationIsRefused) {
  HeldRequests gate;
  auto s = gate.server();
  struct {
    const char* name;
    std::function<Response(TestServer&, const Account& held, const Account& other)> revoke;
  } cases[] = {
      {"下线",
       [](TestServer& s, const Account& held, const Account& other) {
         return s.del("/devices/" + held.device_id, other.access);
       }},
      {"password change",
       [](TestServer& s, const Account& held, const Account& other) {
         return s.post("/auth/change-password", change_body(held.password, "changed123"),
                       other.access);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Account a = s->create_account();
    Account b = s->login(a.email, a.password, "inst-other");
    const std::string id = std::string("held-") + (c.name[0] == 'p' ? "pw" : "off");

    gate.hold_next("push");
    auto push = post_in_background(s->port(), "/sync/push",
                                   one_batch("tasks", {make_task(id, "撤销前发出", "")}), a.access);
    ASSERT_TRUE(gate.wait_held("push"));
    Response revoked = c.revoke(*s, a, b);
    ASSERT_EQ(revoked.status, 200) << revoked.body;
    gate.release("push");

    Response late = push.get();
    EXPECT_EQ(late.status, 401) << late.body;
    EXPECT_EQ(stored(*s, id), 0);
  }
}

// The owner revokes a member's share while the member's push into the workspace waits: neither
// the new row nor the edit of a shared one is stored.
TEST(Races, AMembersPushHeldPastTheShareRevocationStoresNothing) {
  HeldRequests gate;
  auto s = gate.server();
  Account owner = s->create_account();
  Account member = s->create_account();
  std::string ws = make_workspace(*s, owner, "项目");
  ASSERT_EQ(push_one(*s, owner.access, "tasks", make_task("shared", "原样", ws)).status, 200);
  std::string share = invite(*s, owner, ws, member);
  ASSERT_EQ(s->post_raw("/shares/" + share + "/accept", "", member.access).status, 200);
  ASSERT_EQ(pull_since(*s, member.access, 0).status, 200);

  gate.hold_next("push");
  json batch = one_batch("tasks", {make_task("by-member", "成员新建", ws, 2000),
                                   make_task("shared", "成员改的", ws, 3000)});
  auto push = post_in_background(s->port(), "/sync/push", batch, member.access);
  ASSERT_TRUE(gate.wait_held("push"));
  ASSERT_EQ(s->del("/shares/" + share, owner.access).status, 200);
  gate.release("push");

  Response late = push.get();
  ASSERT_EQ(late.status, 200) << late.body;
  EXPECT_TRUE(late.j["data"]["tasks"].empty()) << late.body;
  EXPECT_EQ(stored(*s, "by-member"), 0);
  EXPECT_EQ(json::parse(s->sql_text("SELECT json FROM records WHERE id = 'shared'"))["content"],
            "原样");
}

// Two devices change the password with the same old one. The one held after checking the old
// password, while the other's change is answered, is refused as a wrong old password; and when
// both run at once, exactly one is taken and its password is the one that stands. (The other
// may also arrive after its device was signed out by the first: 401 then.)
TEST(Races, OfTwoPasswordChangesWithTheSameOldPasswordOneStands) {
  HeldRequests gate;
  auto s = gate.server();
  {
    Account a = s->create_account();
    Account b = s->login(a.email, a.password, "inst-b");
    gate.hold_next("change-password");
    auto first = post_in_background(s->port(), "/auth/change-password",
                                    change_body(a.password, "first1234"), a.access);
    ASSERT_TRUE(gate.wait_held("change-password"));
    Response second =
        s->post("/auth/change-password", change_body(a.password, "second1234"), b.access);
    ASSERT_EQ(second.status, 200) << second.body;
    gate.release("change-password");
    Response late = first.get();
    EXPECT_EQ(late.status, 400) << late.body;
    EXPECT_EQ(msg(late), "原密码错误");
    EXPECT_EQ(s->post("/auth/login", login_body(*s, a, "second1234", "inst-c")).status, 200);
    EXPECT_EQ(s->post("/auth/login", login_body(*s, a, "first1234", "inst-c")).status, 400);
  }
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Account a = s->create_account();
    Account b = s->login(a.email, a.password, "inst-b");
    auto by_a = post_in_background(s->port(), "/auth/change-password",
                                   change_body(a.password, "froma1234"), a.access);
    auto by_b = post_in_background(s->port(), "/auth/change-password",
                                   change_body(a.password, "fromb1234"), b.access);
    Response ra = by_a.get();
    Response rb = by_b.get();
    ASSERT_EQ((ra.status == 200) + (rb.status == 200), 1) << ra.body << rb.body;
    const Response& refused = ra.status == 200 ? rb : ra;
    if (refused.status != 401) {
      EXPECT_EQ(refused.status, 400) << refused.body;
      EXPECT_EQ(msg(refused), "原密码错误");
    }
    const std::string stands = ra.status == 200 ? "froma1234" : "fromb1234";
    EXPECT_EQ(s->post("/auth/login", login_body(*s, a, stands, "inst-c")).status, 200);
  }
}

// A login that checked the old password, held while the password is changed elsewhere, opens
// no session after the change has answered.
TEST(Races, ALoginHeldPastAPasswordChangeOpensNoSession) {
  HeldRequests gate;
  auto s = gate.server();
  Account a = s->create_account();
  gate.hold_next("login");
  auto login = post_in_background(s->port(), "/auth/login",
                                  login_body(*s, a, a.password, "inst-late"));
  ASSERT_TRUE(gate.wait_held("login"));
  ASSERT_EQ(s->post("/auth/change-password", change_body(a.password, "changed123"), a.access)
                .status,
            200);
  gate.release("login");
  Response late = login.get();
  EXPECT_EQ(late.status, 400) << late.body;
  EXPECT_EQ(msg(late), "邮箱或密码错误");
  EXPECT_EQ(s->sql_int("SELECT COUNT(*) FROM devices WHERE client_device_id = 'inst-late'"), 0);
}

// "忘记密码" answers before it looks the address up: for a registered address and an unknown
// one alike the reply comes while the lookup is held, with nothing written for either, and the
// registered one's code is mailed once the lookup goes on.
TEST(Races, ForgotPasswordAnswersBeforeLookingTheAddressUp) {
  HeldRequests gate;
  auto s = gate.server();
  Account a = s->create_account();
  std::vector<Response> answers;
  for (const std::string& email : {a.email, unique_email("nobody")}) {
    SCOPED_TRACE(email);
    gate.hold_next("forgot-password");
    answers.push_back(s->post("/auth/forgot-password",
                              {{"email", email}, {"captcha_id", s->solve_captcha()}}));
    const std::string of_address = " WHERE purpose = 'reset' AND email_norm = '" + email + "'";
    EXPECT_EQ(s->sql_int("SELECT COUNT(*) FROM email_codes" + of_address), 0);
    EXPECT_EQ(s->sql_int("SELECT COUNT(*) FROM mail_log" + of_address), 0);
    ASSERT_TRUE(gate.wait_held("forgot-password"));
    gate.release("forgot-password");
  }
  EXPECT_EQ(answers[0].status, 200);
  EXPECT_EQ(answers[0].j["data"]["message"], "若该邮箱已注册，验证码已发送");
  EXPECT_EQ(answers[1].status, answers[0].status);
  EXPECT_EQ(answers[1].body, answers[0].body);
  EXPECT_EQ(s->mail_code(a.email, "reset").size(), 6u);
  EXPECT_EQ(s->sql_int("SELECT COUNT(*) FROM mail_log WHERE purpose = 'reset'"), 1);
}
