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
