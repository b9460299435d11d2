// Shared workspaces: who sees and changes which records, through every route that reads or
// writes them, and what accepting, revoking and deleting do.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "sync_fixtures.h"

using namespace mt;

namespace {

enum class Who { Owner, Member, Pending, Stranger };
const char* name_of(Who w) {
  switch (w) {
    case Who::Owner:
      return "owner";
    case Who::Member:
      return "member";
    case Who::Pending:
      return "pending invitee";
    default:
      return "stranger";
  }
}

struct KindCase {
  std::string kind, wire, field;
  json (*make)(const std::string&, const std::string&, const std::string&, int64_t);
};

json task_of(const std::string& id, const std::string& text, const std::string& sub, int64_t at) {
  return make_task(id, text, sub, at);
}

// Pulls since 0; true when the record is in the reply.
bool pulls(TestServer& s, const Account& a, const KindCase& k, const std::string& id) {
  Response r = pull_since(s, a.access, 0);
  EXPECT_EQ(r.status, 200) << r.body;
  return find_record(r.j["data"][k.wire], id) != nullptr;
}

// Pushes a version changed by `change` after a pull (so the push counts as seen); true when the
// server took it.
bool pushes(TestServer& s, const Account& a, const KindCase& k, const std::string& id,
            const std::function<void(json&)>& change) {
  pull_since(s, a.access, 0);
  json current = json::parse(
      s.sql_text("SELECT json FROM records WHERE kind = '" + k.kind + "' AND id = '" + id + "'"));
  json next = current;
  change(next);
  next["updated_at"] = current["updated_at"].get<int64_t>() + 10;
  Response r = push_one(s, a.access, k.wire, next);
  EXPECT_EQ(r.status, 200) << r.body;
  const json* back = find_record(r.j["data"][k.wire], id);
  std::string stored =
      s.sql_text("SELECT json FROM records WHERE kind = '" + k.kind + "' AND id = '" + id + "'");
  bool taken = back && *back == json::parse(stored) &&
               json::parse(stored)[k.field] == next[k.field] &&
               json::parse(stored)["sub_account_id"] == next["sub_account_id"];
  if (!taken) {
    EXPECT_EQ(back, nullptr) << "a refused push must be left out: " << r.body;
  }
  return taken;
}

}  // namespace

TEST(Workspaces, AccessTableOverUsersKindsAndRoutes) {
  TestServer s;
  Account owner = s.create_account();
  Account member = s.create_account();
  Account pending = s.create_account();
  Account stranger = s.create_account();
  std::string ws = make_workspace(s, owner, "家庭");
  std::string member_share = invite(s, owner, ws, member);
  invite(s, owner, ws, pending);
  ASSERT_EQ(s.post_raw("/shares/" + member_share + "/accept", "", member.access).status, 200);

  const std::vector<KindCase> kinds = {
      {"task", "tasks", "content", task_of},
      {"anniversary", "anniversaries", "title", make_anniversary},
      {"note", "notes", "title", make_note},
  };
  const std::map<Who, const Account*> users = {{Who::Owner, &owner},
                                               {Who::Member, &member},
                                               {Who::Pending, &pending},
                                               {Who::Stranger, &stranger}};

  struct Expect {
    bool read, update, move_out;
  };
  // Shared kinds follow the workspace; notes stay with their owner whatever workspace they name.
  auto expected = [](Who who, const std::string& kind) -> Expect {
    bool shared = kind != "note";
    switch (who) {
      case Who::Owner:
        return {true, true, true};
      case Who::Member:
        return {shared, shared, false};
      default:
        return {false, false, false};
    }
  };

  for (const auto& [who, user] : users) {
    // Each user gets fresh records so the writes of one row do not change the next.
    std::string word = std::string("词") + std::to_string(static_cast<int>(who)) + "zq";
    std::string feed_token =
        s.post_raw("/feed/token", "", user->access).j["data"]["token"].get<std::string>();
    for (const auto& k : kinds) {
      SCOPED_TRACE(std::string(name_of(who)) + " x " + k.kind);
      Expect e = expected(who, k.kind);
      std::string id = k.kind + "-" + std::to_string(static_cast<int>(who));
      // The owner files the record under the workspace and changes it once (one history item).
      ASSERT_EQ(push_one(s, owner.access, k.wire, k.make(id, word + "一", ws, 1000)).status, 200);
      ASSERT_EQ(push_one(s, owner.access, k.wire, k.make(id, word + "二", ws, 2000)).status, 200);

      EXPECT_EQ(pulls(s, *user, k, id), e.read) << "pull";

      Response found = s.get("/search?q=" + word + "&limit=50", user->access);
      ASSERT_EQ(found.status, 200) << found.body;
      bool in_search = false;
      for (const char* list : {"tasks", "reminders", "anniversaries"})
        in_search = in_search || find_record(found.j["data"][list], id);
      EXPECT_EQ(in_search, e.read && k.kind != "note") << "search";

      Response ics = s.get("/feed/" + feed_token + ".ics");
      ASSERT_EQ(ics.status, 200);
      EXPECT_EQ(ics.body.find(id + "@merivane") != std::string::npos, e.read && k.kind != "note")
          << "feed";

      Response hist = s.get("/history?entity=" + k.kind + "&entity_id=" + id, user->access);
      ASSERT_EQ(hist.status, 200) << hist.body;
      ASSERT_EQ(hist.j["data"]["items"].size(), e.read ? 1u : 0u) << "history list";
      std::string item = s.sql_text("SELECT id FROM history WHERE record_id = '" + id + "'");
      Response restored = s.post_raw("/history/" + item + "/restore", "", user->access);
      EXPECT_EQ(restored.status, e.read ? 200 : 404) << "restore: " << restored.body;
      if (e.read) {
        EXPECT_EQ(restored.j["data"]["record"][k.field], word + "一");
      }

      EXPECT_EQ(pushes(s, *user, k, id, [&](json& r) { r[k.field] = word + "改"; }), e.update)
          << "push-update";
      EXPECT_EQ(pushes(s, *user, k, id, [&](json& r) { r["sub_account_id"] = nullptr; }),
                e.move_out)
          << "move-out";
    }
  }
}

TEST(Workspaces, AcceptBringsTheWholeWorkspaceAndRevokeShutsTheMemberOut) {
  TestServer s;
  Account owner = s.create_account();
  Account member = s.create_account();
  std::string ws = make_workspace(s, owner, "项目");
  // Rows from before the member joined, a deleted one included.
  json gone = make_task("old-3", "已删", ws, 1500);
  gone["deleted_at"] = 1500;
  ASSERT_EQ(s.post("/sync/push",
                   one_batch("tasks", {make_task("old-1", "旧一", ws),
                                       make_task("old-2", "旧二", ws), gone}),
                   owner.access)
                .status,
            200);
  ASSERT_EQ(push_one(s, owner.access, "anniversaries", make_anniversary("old-a", "纪念", ws, 1000))
                .status,
            200);

  std::string share = invite(s, owner, ws, member);
  // An invitee cannot file records under the workspace before accepting.
  Response early = push_one(s, member.access, "tasks", make_task("early", "抢先", ws));
  ASSERT_EQ(early.status, 200);
  EXPECT_TRUE(early.j["data"]["tasks"].empty());
  EXPECT_EQ(s.sql_int("SELECT COUNT(*) FROM records WHERE id = 'early'"), 0);
  Response before = pull_since(s, member.access, 0);
  int64_t since = before.j["data"]["server_time"].get<int64_t>();
  EXPECT_TRUE(before.j["data"]["tasks"].empty());
  Response joined = s.get("/shares", member.access);
  ASSERT_EQ(joined.j["data"]["joined"].size(), 1u);
  EXPECT_EQ(joined.j["data"]["joined"][0]["status"], "pending");
  EXPECT_EQ(joined.j["data"]["joined"][0]["workspace_name"], "项目");
  EXPECT_EQ(joined.j["data"]["joined"][0]["owner_email"], owner.email);

  ASSERT_EQ(s.post_raw("/shares/" + share + "/accept", "", member.access).status, 200);
  // A second answer finds nothing pending.
  EXPECT_EQ(s.post_raw("/shares/" + share + "/accept", "", member.access).status, 404);

  Response after = pull_since(s, member.access, since);
  ASSERT_EQ(after.status, 200);
  for (const char* id : {"old-1", "old-2", "old-3"})
    EXPECT_TRUE(find_record(after.j["data"]["tasks"], id)) << id;
  EXPECT_TRUE(find_record(after.j["data"]["anniversaries"], "old-a"));
  // Only once: the next pull starts after the share's activation.
  Response again = pull_since(s, member.access, after.j["data"]["server_time"].get<int64_t>());
  EXPECT_TRUE(again.j["data"]["tasks"].empty());

  // The member adds a task of their own to the workspace; the owner sees it.
  ASSERT_EQ(
      push_one(s, member.access, "tasks", make_task("by-member", "成员加的", ws, 3000)).status,
      200);
  EXPECT_TRUE(find_record(pull_since(s, owner.access, 0).j["data"]["tasks"], "by-member"));

  // Revoke: the member's push of a workspace row is left out and nothing changes.
  Response owned = s.get("/shares", owner.access);
  ASSERT_EQ(owned.j["data"]["owned"][0]["status"], "active");
  ASSERT_EQ(s.del("/shares/" + share, owner.access).status, 200);
  pull_since(s, member.access, 0);
  json edit = make_task("old-1", "成员改的", ws, 9000);
  Response refused = push_one(s, member.access, "tasks", edit);
  ASSERT_EQ(refused.status, 200);
  EXPECT_TRUE(refused.j["data"]["tasks"].empty());
  EXPECT_EQ(json::parse(s.sql_text("SELECT json FROM records WHERE id = 'old-1'"))["content"],
            "旧一");
  // Not even the row the member created is theirs to see any more.
  EXPECT_FALSE(find_record(pull_since(s, member.access, 0).j["data"]["tasks"], "by-member"));
  EXPECT_TRUE(s.get("/shares", member.access).j["data"]["joined"].empty());
}

TEST(Workspaces, DeletingAWorkspaceRevokesItsSharesAndKeepsRecordsLabelled) {
  TestServer s;
  Account owner = s.create_account();
  Account member = s.create_account();
  std::string ws = make_workspace(s, owner, "临时");
  std::string share = invite(s, owner, ws, member);
  ASSERT_EQ(s.post_raw("/shares/" + share + "/accept", "", member.access).status, 200);
  ASSERT_EQ(push_one(s, member.access, "tasks", make_task("m-task", "成员的", ws)).status, 200);

  EXPECT_EQ(s.del("/sub-accounts/" + ws, member.access).status, 404);  // only the owner
  ASSERT_EQ(s.del("/sub-accounts/" + ws, owner.access).status, 200);
  EXPECT_TRUE(s.get("/sub-accounts", owner.access).j["data"]["sub_accounts"].empty());
  EXPECT_TRUE(s.get("/shares", member.access).j["data"]["joined"].empty());
  EXPECT_EQ(s.sql_int("SELECT COUNT(*) FROM shares"), 0);
  // The record keeps its workspace id and now belongs to the owner alone.
  Response owner_pull = pull_since(s, owner.access, 0);
  const json* kept = find_record(owner_pull.j["data"]["tasks"], "m-task");
  ASSERT_TRUE(kept);
  EXPECT_EQ((*kept)["sub_account_id"], ws);
  EXPECT_FALSE(find_record(pull_since(s, member.access, 0).j["data"]["tasks"], "m-task"));
}

TEST(Workspaces, CreateListAndInviteRules) {
  TestServer s;
  Account owner = s.create_account();
  Account other = s.create_account();
  struct Bad {
    json body;
    int status;
    std::string message;
  };
  for (const auto& c : std::vector<Bad>{
           {{{"name", "  "}, {"color", "#0ea5e9"}}, 400, "请输入工作空间名称"},
           {{{"name", std::string(33, 'a')}, {"color", "#0ea5e9"}}, 400, "工作空间名称最多 32 字"},
           {{{"name", "好"}, {"color", "red"}}, 400, "请选择有效的颜色"},
           {{{"name", 5}, {"color", "#0ea5e9"}}, 400, "请输入工作空间名称"},
       }) {
    Response r = s.post("/sub-accounts", c.body, owner.access);
    EXPECT_EQ(r.status, c.status) << c.body.dump();
    EXPECT_EQ(r.j["message"], c.message);
  }
  Response made = s.post("/sub-accounts", {{"name", " 工作 "}, {"color", "#0EA5E9"}}, owner.access);
  ASSERT_EQ(made.status, 200);
  json w = made.j["data"]["sub_account"];
  EXPECT_EQ(w["name"], "工作");
  EXPECT_EQ(w["user_id"], owner.user_id);
  std::string second = make_workspace(s, owner, "第二");
  Response list = s.get("/sub-accounts", owner.access);
  ASSERT_EQ(list.j["data"]["sub_accounts"].size(), 2u);
  EXPECT_EQ(list.j["data"]["sub_accounts"][0]["id"], w["id"]);  // oldest first
  EXPECT_TRUE(s.get("/sub-accounts", other.access).j["data"]["sub_accounts"].empty());

  std::string ws = w["id"];
  struct Invite {
    std::string workspace, email;
    const Account* caller;
    int status;
    std::string message;
  };
  for (const auto& c : std::vector<Invite>{
           {ws, "nobody@example.com", &owner, 400, "该邮箱尚未注册"},
           {ws, owner.email, &owner, 400, "不能邀请自己"},
           {ws, other.email, &other, 404, "工作空间不存在"},
           {"missing", other.email, &owner, 404, "工作空间不存在"},
       }) {
    Response r =
        s.post("/shares", {{"workspace_id", c.workspace}, {"email", c.email}}, c.caller->access);
    EXPECT_EQ(r.status, c.status) << c.email;
    EXPECT_EQ(r.j["message"], c.message);
  }
  // Address matched whatever its case; a second invitation of the same user is a conflict.
  std::string upper = other.email;
  for (auto& ch : upper) ch = static_cast<char>(toupper(ch));
  Response first =
      s.post("/shares", {{"workspace_id", ws}, {"email", " " + upper + " "}}, owner.access);
  ASSERT_EQ(first.status, 200) << first.body;
  Response dup = s.post("/shares", {{"workspace_id", ws}, {"email", other.email}}, owner.access);
  EXPECT_EQ(dup.status, 409);
  EXPECT_EQ(dup.j["message"], "已邀请过该用户");
  // Declining deletes the invitation, so it can be sent again.
  std::string id = first.j["data"]["share"]["id"];
  EXPECT_EQ(s.post_raw("/shares/" + id + "/decline", "", owner.access).status, 404);
  ASSERT_EQ(s.post_raw("/shares/" + id + "/decline", "", other.access).status, 200);
  EXPECT_TRUE(s.get("/shares", owner.access).j["data"]["owned"].empty());
  invite(s, owner, ws, other);
  // At most five people per workspace.
  for (int i = 0; i < 4; ++i) invite(s, owner, ws, s.create_account());
  Account sixth = s.create_account();
  Response full = s.post("/shares", {{"workspace_id", ws}, {"email", sixth.email}}, owner.access);
  EXPECT_EQ(full.status, 400);
  EXPECT_EQ(full.j["message"], "每个工作空间最多共享给 5 人");
  // Revoking is the owner's.
  std::string some = s.get("/shares", owner.access).j["data"]["owned"][0]["id"];
  EXPECT_EQ(s.del("/shares/" + some, other.access).status, 404);
  EXPECT_EQ(s.del("/shares/" + some, owner.access).status, 200);
  (void)second;
}

TEST(Workspaces, RestoreIntoAWorkspaceTheCallerCannotUseIsRefused) {
  TestServer s;
  Account owner = s.create_account();
  Account member = s.create_account();
  std::string shared = make_workspace(s, owner, "共享的");
  std::string own = make_workspace(s, owner, "自己的");
  std::string share = invite(s, owner, shared, member);
  ASSERT_EQ(s.post_raw("/shares/" + share + "/accept", "", member.access).status, 200);
  // The owner moves a task from the private workspace into the shared one.
  ASSERT_EQ(push_one(s, owner.access, "tasks", make_task("moved", "搬家", own, 1000)).status, 200);
  ASSERT_EQ(push_one(s, owner.access, "tasks", make_task("moved", "搬家", shared, 2000)).status,
            200);
  Response items = s.get("/history?entity=task&entity_id=moved", member.access);
  ASSERT_EQ(items.j["data"]["items"].size(), 1u);
  Response r =
      s.post_raw("/history/" + items.j["data"]["items"][0]["id"].get<std::string>() + "/restore",
                 "", member.access);
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.j["message"], "无法恢复到已失去访问权限的工作空间");
  EXPECT_EQ(
      json::parse(s.sql_text("SELECT json FROM records WHERE id = 'moved'"))["sub_account_id"],
      shared);
  // The owner may.
  EXPECT_EQ(
      s.post_raw("/history/" + items.j["data"]["items"][0]["id"].get<std::string>() + "/restore",
                 "", owner.access)
          .status,
      200);
}

// Each list reply names the stamp its lists were read at (the one a pull names then), and the
// share lists name which workspaces the caller's devices may hold tasks and countdown days of:
// its own, its active shares, and deleted ones whose rows it owns.
TEST(Workspaces, ListRepliesNameTheirStampAndTheReadableWorkspaces) {
  TestServer s;
  Account owner = s.create_account();
  Account member = s.create_account();
  auto readable = [&](const Account& who) {
    Response shares = s.get("/shares", who.access);
    Response own = s.get("/sub-accounts", who.access);
    Response pulled = pull_since(s, who.access, 0);
    EXPECT_EQ(shares.status, 200) << shares.body;
    EXPECT_TRUE(shares.j["data"]["stamp"].is_string()) << shares.body;
    EXPECT_EQ(shares.j["data"]["stamp"], own.j["data"]["stamp"]);
    EXPECT_EQ(shares.j["data"]["stamp"], pulled.j["data"]["stamps"]["workspaces"]);
    std::set<std::string> ids;
    for (const json& id : shares.j["data"]["readable_workspaces"])
      ids.insert(id.get<std::string>());
    return ids;
  };
  using Ids = std::set<std::string>;
  std::string kept = make_workspace(s, owner, "家庭");
  std::string empty = make_workspace(s, owner, "空的");
  std::string share = invite(s, owner, kept, member);
  EXPECT_EQ(readable(owner), (Ids{kept, empty}));
  EXPECT_EQ(readable(member), Ids{});  // invited, not yet joined

  ASSERT_EQ(s.post_raw("/shares/" + share + "/accept", "", member.access).status, 200);
  ASSERT_EQ(push_one(s, member.access, "tasks", make_task("m-task", "成员的", kept)).status, 200);
  // A label that never named a workspace is the writer's own.
  ASSERT_EQ(push_one(s, member.access, "tasks", make_task("label", "标签", "no-such-space")).status,
            200);
  EXPECT_EQ(readable(member), (Ids{kept, "no-such-space"}));

  // Deleted: the owner keeps the one whose rows it now owns; the member keeps none of it.
  ASSERT_EQ(s.del("/sub-accounts/" + kept, owner.access).status, 200);
  ASSERT_EQ(s.del("/sub-accounts/" + empty, owner.access).status, 200);
  EXPECT_EQ(readable(owner), Ids{kept});
  EXPECT_EQ(readable(member), Ids{"no-such-space"});
}
