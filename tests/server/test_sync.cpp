// Push and pull: byte-faithful storage, the clock, tombstones, the "seen" rule and ownership.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "server_harness.h"
#include "sync_fixtures.h"

using mt::Account;
using mt::json;
using mt::Response;
using mt::TestServer;

namespace {

using mt::find_record;
using mt::kWires;

json task(const std::string& id, const std::string& content, int64_t updated_at) {
  return mt::make_task(id, content, "", updated_at);
}

Response push(TestServer& s, const std::string& token, const std::vector<json>& tasks) {
  return s.post("/sync/push", mt::one_batch("tasks", tasks), token);
}

Response pull(TestServer& s, const std::string& token, int64_t since) {
  return mt::pull_since(s, token, since);
}

// A push that names, for each record, the stamp of the stored version its copy was based on.
// `touched` names the fields the copy changed since that base.
Response push_based(TestServer& s, const std::string& token, const json& rec, int64_t base,
                    const std::vector<std::string>& touched = {}) {
  json body = mt::one_batch("tasks", {rec});
  const std::string id = rec["id"].get<std::string>();
  body["bases"] = {{"tasks", {{id, base}}}};
  if (!touched.empty()) body["touched"] = {{"tasks", {{id, touched}}}};
  return s.post("/sync/push", body, token);
}

bool lists(const json& fields, const std::string& field) {
  return fields.is_array() && std::find(fields.begin(), fields.end(), json(field)) != fields.end();
}

std::string stored_content(TestServer& s, const std::string& id) {
  return s.sql_text("SELECT json_extract(json, '$.content') FROM records WHERE id = '" + id + "'");
}

int64_t rev_of(TestServer& s, const std::string& id) {
  return s.sql_int("SELECT rev FROM records WHERE kind = 'task' AND id = '" + id + "'");
}

}  // namespace

TEST(Sync, RecordsComeBackByteIdentical) {
  TestServer s;
  Account a = s.create_account();
  // Key order, unknown fields, absent deleted_at, nulls, integers, floats, escapes, raw UTF-8.
  std::string rec =
      R"({"id":"bf-1","user_id":")" + a.user_id +
      R"(","zeta":1,"alpha":null,"content":"中文 \"引号\" \\ / \u0001 😀",)"
      R"("sort_order":1.5,"count":null,"big":1797000000000,"neg":-3,"exp":1e+25,)"
      R"("subtasks":[{"text":"a","done":false}],"records":{},"tags":[],)"
      R"("sub_account_id":null,"created_at":1700000000000,"updated_at":1700000000001})";
  std::string body = R"({"tasks":[)" + rec +
                     R"(],"anniversaries":[],"reminders":[],"notes":[],"class_schedules":[],)"
                     R"("habits":[],"focus_sessions":[]})";
  Response p = s.post_raw("/sync/push", body, a.access);
  ASSERT_EQ(p.status, 200) << p.body;
  EXPECT_NE(p.body.find(rec), std::string::npos) << p.body;
  for (const char* w : kWires) EXPECT_TRUE(p.j["data"][w].is_array()) << w;

  Account other = s.login(a.email, a.password, "inst-other");
  Response first = pull(s, other.access, 0);
  ASSERT_EQ(first.status, 200);
  size_t at = first.body.find(rec);
  ASSERT_NE(at, std::string::npos) << first.body;
  EXPECT_EQ(first.body.find(rec, at + 1), std::string::npos) << "returned once";
  int64_t t1 = first.j["data"]["server_time"];
  Response second = pull(s, other.access, t1);
  EXPECT_EQ(second.body.find("bf-1"), std::string::npos);
  EXPECT_GE(second.j["data"]["server_time"].get<int64_t>(), t1);

  // A foreign or empty user_id is replaced in place; the rest of the text stays as sent.
  for (std::string uid : {"someone-else", ""}) {
    std::string id = "foreign-" + std::to_string(uid.size());
    std::string sent =
        R"({"id":")" + id + R"(","user_id":")" + uid + R"(","content":"x","updated_at":5})";
    std::string expect =
        R"({"id":")" + id + R"(","user_id":")" + a.user_id + R"(","content":"x","updated_at":5})";
    Response r = s.post_raw("/sync/push", R"({"notes":[)" + sent + "]}", a.access);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_NE(r.body.find(expect), std::string::npos) << r.body;
  }
}

TEST(Sync, ServerTimeAndTombstonesAndLargePulls) {
  TestServer s;
  Account a = s.create_account();
  Account b = s.login(a.email, a.password, "inst-b");

  Response empty = pull(s, b.access, 0);
  ASSERT_EQ(empty.status, 200);
  int64_t t0 = empty.j["data"]["server_time"];
  EXPECT_GT(t0, 0);
  for (const char* w : kWires) EXPECT_EQ(empty.j["data"][w].size(), 0u) << w;

  // 1,001 records in three pushes (the client's chunks of 500).
  for (int chunk = 0; chunk < 3; ++chunk) {
    std::vector<json> list;
    for (int i = chunk * 500; i < std::min(1001, (chunk + 1) * 500); ++i) {
      list.push_back(task("bulk-" + std::to_string(i), "任务 " + std::to_string(i), 1000 + i));
    }
    Response r = push(s, a.access, list);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.j["data"]["tasks"].size(), list.size());
  }
  Response all = pull(s, b.access, 0);
  ASSERT_EQ(all.status, 200);
  EXPECT_EQ(all.j["data"]["tasks"].size(), 1001u);
  int64_t t1 = all.j["data"]["server_time"];
  EXPECT_GE(t1, t0);

  // A deletion is a tombstone that others pull, from 0 as well as incrementally.
  json dead = task("bulk-7", "任务 7", 5000);
  dead["deleted_at"] = 5000;
  ASSERT_EQ(push(s, a.access, {dead}).status, 200);
  Response inc = pull(s, b.access, t1);
  ASSERT_EQ(inc.status, 200) << inc.body;
  ASSERT_EQ(inc.j["data"]["tasks"].size(), 1u);
  EXPECT_EQ(inc.j["data"]["tasks"][0]["deleted_at"], 5000);
  int64_t t2 = inc.j["data"]["server_time"];
  EXPECT_GE(t2, t1);
  Response full = pull(s, b.access, 0);
  const json* again = find_record(full.j["data"]["tasks"], "bulk-7");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ((*again)["deleted_at"], 5000);

  // Nothing changed: the next pull is empty and the clock never goes back.
  Response idle = pull(s, b.access, t2);
  EXPECT_EQ(idle.j["data"]["tasks"].size(), 0u);
  EXPECT_GE(idle.j["data"]["server_time"].get<int64_t>(), t2);

  // Writes after a pull get revisions above the server_time it handed out.
  EXPECT_GT(rev_of(s, "bulk-7"), t1);
}

TEST(Sync, SeenRuleDecidesWhichVersionIsKept) {
  TestServer s;
  Account a = s.create_account();

  enum class Base { Older, Current };
  struct Case {
    const char* name;
    bool pusher_is_a;
    bool pull_first;
    Base base;
    bool tombstone;
    const char* content;  // nullptr keeps the base's content
    bool accepted;
  };
  const Case cases[] = {
      {"same device pushes again", true, false, Base::Current, false, "a2", true},
      {"other device, newer row not pulled yet", false, false, Base::Older, false, "b", false},
      {"other device after pulling", false, true, Base::Older, false, "b", true},
      {"tombstone of the current version, unseen", false, false, Base::Current, true, nullptr,
       true},
      {"tombstone of an older version, unseen", false, false, Base::Older, true, nullptr, false},
      {"unchanged version, unseen", false, false, Base::Current, false, nullptr, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string id = "seen-" + std::to_string(++n);
    json r0 = task(id, "original", 100);
    json r1 = task(id, "a1", 200);
    ASSERT_EQ(push(s, a.access, {r0}).status, 200);
    ASSERT_EQ(push(s, a.access, {r1}).status, 200);
    Account b = s.login(a.email, a.password, "inst-b-" + std::to_string(n));
    if (c.pull_first) {
      ASSERT_EQ(pull(s, b.access, 0).status, 200);
    }

    std::string stored_before = s.sql_text("SELECT json FROM records WHERE id = '" + id + "'");
    int64_t rev_before = rev_of(s, id);
    json mine = c.base == Base::Current ? r1 : r0;
    mine["updated_at"] = mine["updated_at"].get<int64_t>() + 1;
    if (c.content) mine["content"] = c.content;
    if (c.tombstone) mine["deleted_at"] = mine["updated_at"];

    Response r = push(s, (c.pusher_is_a ? a : b).access, {mine});
    ASSERT_EQ(r.status, 200) << r.body;
    ASSERT_EQ(r.j["data"]["tasks"].size(), 1u);
    const json& back = r.j["data"]["tasks"][0];
    if (c.accepted) {
      EXPECT_EQ(back["content"], mine["content"]);
      EXPECT_EQ(back.contains("deleted_at"), c.tombstone);
      EXPECT_GT(rev_of(s, id), rev_before);
      // Every accepted version carries a larger stamp than the one it replaced.
      EXPECT_GT(back["updated_at"].get<int64_t>(), 200);
      EXPECT_EQ(back["created_at"], 100);
      EXPECT_EQ(s.sql_int("SELECT COUNT(*) FROM history WHERE record_id = '" + id + "'"), 2);
    } else {
      EXPECT_EQ(back.dump(), stored_before);
      EXPECT_EQ(rev_of(s, id), rev_before);
      EXPECT_EQ(s.sql_text("SELECT json FROM records WHERE id = '" + id + "'"), stored_before);
    }
  }
  // The older stamp pushed after a pull was bumped just above the stored one.
  EXPECT_EQ(s.sql_int("SELECT updated_at FROM records WHERE id = 'seen-3'"), 201);
  EXPECT_EQ(s.sql_text("SELECT action FROM history WHERE record_id = 'seen-4' ORDER BY id DESC"),
            "delete");
}

TEST(Sync, ABasedPushReplacesOnlyTheVersionItWasBasedOn) {
  TestServer s;
  Account a = s.create_account();
  Account b = s.login(a.email, a.password, "inst-b");

  // A late copy of the device's own first request comes in after its second one was stored: it
  // was based on nothing, so the newer version stays.
  json v1 = task("late-1", "v1", 1000000);
  json v2 = task("late-1", "v2", 1000100);
  ASSERT_EQ(push_based(s, a.access, v1, 0).status, 200);
  ASSERT_EQ(push_based(s, a.access, v2, 1000000).status, 200);
  Response late = push_based(s, a.access, v1, 0);
  ASSERT_EQ(late.status, 200) << late.body;
  EXPECT_EQ(late.j["data"]["tasks"][0]["content"], "v2");
  EXPECT_EQ(stored_content(s, "late-1"), "v2");
  // Beside the records: the stamp A gave its newest stored version, so A can tell which of its
  // own edits the returned version already holds.
  EXPECT_EQ(late.j["data"]["yours"]["tasks"]["late-1"], 1000100);
  json from_b = task("late-1", "b's", 2000000);
  Response rb = push_based(s, b.access, from_b, 1000100);
  EXPECT_EQ(rb.j["data"]["yours"]["tasks"]["late-1"], 2000000);
  late = push_based(s, a.access, task("late-1", "v3", 1000200), 1000000);
  EXPECT_EQ(late.j["data"]["tasks"][0]["content"], "b's");
  EXPECT_EQ(late.j["data"]["yours"]["tasks"]["late-1"], 1000100);

  // B pulled A's change, but the reply never reached it (or B skipped the record because it was
  // editing it): its copy is still based on the first version, so its edit is sent back to
  // merge instead of replacing A's.
  json r0 = task("pulled-1", "r0", 100);
  ASSERT_EQ(push_based(s, a.access, r0, 0).status, 200);
  ASSERT_EQ(pull(s, b.access, 0).status, 200);
  json r1 = task("pulled-1", "r0", 200);
  r1["priority"] = "high";
  ASSERT_EQ(push_based(s, a.access, r1, 100).status, 200);
  ASSERT_EQ(pull(s, b.access, 0).status, 200);  // lost on the way back
  json mine = task("pulled-1", "b's text", 300);
  Response r = push_based(s, b.access, mine, 100);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.j["data"]["tasks"][0]["priority"], "high");
  EXPECT_EQ(stored_content(s, "pulled-1"), "r0");
  // Based on the stored version, the same edit is taken.
  r = push_based(s, b.access, mine, 200);
  EXPECT_EQ(r.j["data"]["tasks"][0]["content"], "b's text");
  EXPECT_EQ(stored_content(s, "pulled-1"), "b's text");

  // A client that names no base is judged as before: its own last write may be replaced.
  Response plain = push(s, a.access, {task("plain-1", "p1", 100)});
  ASSERT_EQ(plain.status, 200);
  EXPECT_FALSE(plain.j["data"].contains("yours"));
  ASSERT_EQ(push(s, a.access, {task("plain-1", "p2", 50)}).status, 200);
  EXPECT_EQ(stored_content(s, "plain-1"), "p2");
  EXPECT_EQ(s.sql_int("SELECT updated_at FROM records WHERE id = 'plain-1'"), 101);
}

TEST(Sync, ALateOrRepeatedDeletionNeverUndoesARestore) {
  TestServer s;
  Account a = s.create_account();
  Account b = s.login(a.email, a.password, "inst-b");

  // A deletes what it created, and the request is also still on the network. The note comes
  // back (from A's own history, from the server's, or by B's choice over the deletion); then
  // the old copy of the deletion arrives, unchanged in every field but `deleted_at`.
  enum class Restore { Local, ServerHistory, OtherDevice };
  const struct {
    const char* name;
    Restore how;
  } cases[] = {
      {"restored from the device's history", Restore::Local},
      {"restored from the server's history", Restore::ServerHistory},
      {"kept alive by another device", Restore::OtherDevice},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string id = "revive-" + std::to_string(++n);
    json alive = task(id, "keep me", 100);
    ASSERT_EQ(push_based(s, a.access, alive, 0).status, 200);
    json gone = alive;
    gone["updated_at"] = gone["deleted_at"] = 200;
    ASSERT_EQ(push_based(s, a.access, gone, 100, {"deleted_at"}).status, 200);

    json back = alive;
    back["updated_at"] = 300;
    back["deleted_at"] = nullptr;
    if (c.how == Restore::Local) {
      ASSERT_EQ(push_based(s, a.access, back, 200, {"deleted_at"}).status, 200);
    } else if (c.how == Restore::OtherDevice) {
      ASSERT_EQ(push_based(s, b.access, back, 200, {"deleted_at"}).status, 200);
    } else {
      json items = s.get("/history?entity=task&entity_id=" + id, a.access).j["data"]["items"];
      ASSERT_EQ(items.size(), 1u);
      Response r =
          s.post_raw("/history/" + items[0]["id"].get<std::string>() + "/restore", "", a.access);
      ASSERT_EQ(r.status, 200) << r.body;
    }
    std::string revived = s.sql_text("SELECT json FROM records WHERE id = '" + id + "'");
    int64_t rev_before = rev_of(s, id);

    for (int copy = 0; copy < 2; ++copy) {
      Response late = push_based(s, a.access, gone, 100, {"deleted_at"});
      ASSERT_EQ(late.status, 200) << late.body;
      EXPECT_EQ(late.j["data"]["tasks"][0].dump(), revived);
      // Handed back to merge: A's own restore holds the deletion's base and undoes it; one made
      // elsewhere is named as bringing the record back.
      json fields = late.j["data"]["changed"]["tasks"][id]["fields"];
      bool named = std::find(fields.begin(), fields.end(), "deleted_at") != fields.end();
      EXPECT_EQ(named, c.how != Restore::Local) << late.body;
    }
    EXPECT_EQ(rev_of(s, id), rev_before);
    EXPECT_EQ(s.sql_text("SELECT json FROM records WHERE id = '" + id + "'"), revived);
  }

  // A deletion of the version it names is taken; a repeat of it finds that deletion stored and
  // writes nothing again.
  json alive = task("gone-1", "x", 100);
  ASSERT_EQ(push_based(s, a.access, alive, 0).status, 200);
  json gone = alive;
  gone["updated_at"] = gone["deleted_at"] = 200;
  Response r = push_based(s, b.access, gone, 100, {"deleted_at"});
  EXPECT_EQ(r.j["data"]["tasks"][0]["deleted_at"], 200);
  int64_t rev_before = rev_of(s, "gone-1");
  r = push_based(s, b.access, gone, 100, {"deleted_at"});
  EXPECT_EQ(r.j["data"]["tasks"][0]["deleted_at"], 200);
  EXPECT_EQ(r.j["data"]["yours"]["tasks"]["gone-1"], 200);
  EXPECT_TRUE(r.j["data"]["changed"]["tasks"].empty()) << r.body;
  EXPECT_EQ(rev_of(s, "gone-1"), rev_before);

  // Without a base (older clients) a deletion of a version equal to the stored one is taken,
  // as it always was.
  json again = task("plain-del", "x", 100);
  ASSERT_EQ(push(s, a.access, {again}).status, 200);
  again["updated_at"] = again["deleted_at"] = 50;
  r = push(s, b.access, {again});
  EXPECT_EQ(r.j["data"]["tasks"][0]["deleted_at"], 50);
}

TEST(Sync, AVersionReturnedToMergeNamesTheFieldsChangedSinceThePushersBase) {
  TestServer s;
  Account a = s.create_account();
  Account b = s.login(a.email, a.password, "inst-b");
  Account c = s.login(a.email, a.password, "inst-c");
  auto changed = [](const Response& r, const std::string& id) {
    return r.j["data"]["changed"]["tasks"].value(id, json());
  };

  // B completes the task and C takes it back: the stored value is C's, equal to A's base again.
  // A, still on the first version, completes it too; the reply says `completed` changed, so A
  // shows a conflict instead of keeping its own value over C's.
  json v0 = task("aba-1", "v0", 100);
  ASSERT_EQ(push_based(s, a.access, v0, 0).status, 200);
  json done = v0;
  done["completed"] = true;
  done["updated_at"] = 200;
  ASSERT_EQ(push_based(s, b.access, done, 100).status, 200);
  json undone = v0;
  undone["updated_at"] = 300;
  ASSERT_EQ(push_based(s, c.access, undone, 200).status, 200);
  json mine = done;
  mine["updated_at"] = 400;
  Response r = push_based(s, a.access, mine, 100);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.j["data"]["tasks"][0]["completed"], false);
  EXPECT_EQ(changed(r, "aba-1"), json({{"since", 100}, {"fields", {"completed"}}}));

  // Where the server holds A's own later version, the fields count from that one: A's own
  // change of the content is not the other device's.
  json own = v0;
  own["content"] = "a's";
  own["updated_at"] = 500;
  ASSERT_EQ(push_based(s, a.access, own, 300).status, 200);
  json other = own;
  other["priority"] = "high";
  other["updated_at"] = 600;
  ASSERT_EQ(push_based(s, b.access, other, 500).status, 200);
  mine = own;
  mine["content"] = "a's again";
  mine["updated_at"] = 700;
  r = push_based(s, a.access, mine, 300);
  EXPECT_EQ(changed(r, "aba-1"), json({{"since", 500}, {"fields", {"priority"}}}));

  // A base history no longer holds (or none at all) leaves nothing known: every merge field.
  json many = task("old-1", "0", 100);
  ASSERT_EQ(push_based(s, a.access, many, 0).status, 200);
  for (int i = 1; i <= 51; ++i) {
    json next = many;
    next["content"] = std::to_string(i);
    next["updated_at"] = 100 + i;
    ASSERT_EQ(push_based(s, a.access, next, 99 + i).status, 200);
  }
  json stale = many;
  stale["time"] = "08:00";
  stale["updated_at"] = 1000;
  size_t merge_fields = 13;
  r = push_based(s, b.access, stale, 100);
  EXPECT_EQ(changed(r, "old-1")["fields"].size(), merge_fields) << r.body;
  r = push_based(s, b.access, stale, 0);
  EXPECT_EQ(changed(r, "old-1")["fields"].size(), merge_fields) << r.body;
  r = push_based(s, b.access, stale, 140);
  EXPECT_EQ(changed(r, "old-1"), json({{"since", 140}, {"fields", {"content"}}}));

  // Deleted and brought back on the way counts as a change of `deleted_at`.
  json kept = task("del-1", "k", 100);
  ASSERT_EQ(push_based(s, a.access, kept, 0).status, 200);
  json gone = kept;
  gone["updated_at"] = gone["deleted_at"] = 200;
  ASSERT_EQ(push_based(s, a.access, gone, 100).status, 200);
  json back = kept;
  back["updated_at"] = 300;
  back["deleted_at"] = nullptr;
  ASSERT_EQ(push_based(s, a.access, back, 200).status, 200);
  json edited = kept;
  edited["time"] = "08:00";
  edited["updated_at"] = 150;
  r = push_based(s, b.access, edited, 100);
  EXPECT_EQ(changed(r, "del-1"), json({{"since", 100}, {"fields", {"deleted_at"}}}));

  // A writer that says it changed a field and set it back leaves that in the version it stores,
  // also where nothing else changed: a device still on the older version hears of it.
  json quiet = task("said-1", "q", 100);
  ASSERT_EQ(push_based(s, a.access, quiet, 0).status, 200);
  json said = quiet;
  said["updated_at"] = 200;
  json body = mt::one_batch("tasks", {said});
  body["bases"] = {{"tasks", {{"said-1", 100}}}};
  body["touched"] = {{"tasks", {{"said-1", {"priority", "not-a-field"}}}}};
  r = s.post("/sync/push", body, a.access);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(s.sql_int("SELECT updated_at FROM records WHERE id = 'said-1'"), 200);
  json late = quiet;
  late["priority"] = "high";
  late["updated_at"] = 150;
  r = push_based(s, b.access, late, 100);
  EXPECT_EQ(changed(r, "said-1"), json({{"since", 100}, {"fields", {"priority"}}}));
  body["touched"] = json::array();
  EXPECT_EQ(s.post("/sync/push", body, a.access).status, 400);

  // A version taken, or one equal to the stored one, has nothing to merge; a push without bases
  // gets the reply it always got.
  json taken = mine;
  taken["updated_at"] = 800;
  r = push_based(s, a.access, taken, 600);
  EXPECT_EQ(r.j["data"]["tasks"][0]["content"], "a's again");
  EXPECT_TRUE(r.j["data"]["changed"]["tasks"].empty()) << r.body;
  r = push_based(s, b.access, taken, 100);
  EXPECT_TRUE(r.j["data"]["changed"]["tasks"].empty()) << r.body;
  r = push(s, b.access, {stale});
  EXPECT_FALSE(r.j["data"].contains("changed"));
}

// A decision the server already holds (a deletion onto a tombstone, a revival onto a live copy,
// an answer equal to the stored value) is stored as a version of its own, so a push based on the
// version before it meets it as a question instead of overwriting it unasked.
TEST(Sync, ADecisionTheServerAlreadyHoldsStillMeetsALaterUnawarePush) {
  TestServer s;
  Account x = s.create_account();
  Account d0 = s.login(x.email, x.password, "inst-0");
  Account d2 = s.login(x.email, x.password, "inst-2");
  Account d4 = s.login(x.email, x.password, "inst-4");
  auto push_class = [&](const Account& by, const json& rec, int64_t base,
                        const std::vector<std::string>& touched) {
    json body = mt::one_batch("class_schedules", {rec});
    const std::string id = rec["id"].get<std::string>();
    body["bases"] = {{"class_schedules", {{id, base}}}};
    if (!touched.empty()) body["touched"] = {{"class_schedules", {{id, touched}}}};
    Response r = s.post("/sync/push", body, by.access);
    EXPECT_EQ(r.status, 200) << r.body;
    return r;
  };
  auto alive = [](json rec, int64_t at) {
    rec["updated_at"] = at;
    rec["deleted_at"] = nullptr;
    return rec;
  };
  auto deleted = [](json rec, int64_t at) {
    rec["updated_at"] = rec["deleted_at"] = at;
    return rec;
  };
  auto stored_deleted = [&](const std::string& id) {
    return s.sql_int("SELECT deleted FROM records WHERE id = '" + id + "'") != 0;
  };
  auto answer_of = [](const Response& r, const std::string& id) {
    return *mt::find_record(r.j["data"]["class_schedules"], id);
  };

  {
    SCOPED_TRACE("device 0 keeps its deletion over a tombstone; device 4 restores that tombstone");
    json v1 = alive(mt::make_class("keep-del", "高数"), 100);
    push_class(x, v1, 0, {});
    // Device 0 deletes; X edits meanwhile, so device 0 is asked about its deletion.
    json edited = alive(v1, 200);
    edited["location"] = "B202";
    push_class(x, edited, 100, {"location"});
    Response asked = push_class(d0, deleted(v1, 150), 100, {"deleted_at"});
    ASSERT_TRUE(answer_of(asked, "keep-del")["deleted_at"].is_null());
    // Device 4, holding X's edit, deletes it too.
    push_class(d4, deleted(edited, 300), 200, {"deleted_at"});
    // Device 0 answers "用我的": its deletion of the copy it was shown.
    Response kept = push_class(d0, deleted(edited, 400), 200, {"deleted_at"});
    EXPECT_FALSE(answer_of(kept, "keep-del")["deleted_at"].is_null()) << kept.body;
    EXPECT_EQ(kept.j["data"]["yours"]["class_schedules"]["keep-del"], 400) << kept.body;
    // Device 4 restores from its own history, based on its tombstone: asked, not stored alive.
    Response restore = push_class(d4, alive(edited, 500), 300, {"deleted_at"});
    EXPECT_FALSE(answer_of(restore, "keep-del")["deleted_at"].is_null()) << restore.body;
    EXPECT_EQ(restore.j["data"]["changed"]["class_schedules"]["keep-del"]["fields"],
              json::array({"deleted_at"}))
        << restore.body;
    EXPECT_TRUE(stored_deleted("keep-del"));
  }
  {
    SCOPED_TRACE("device 0 restores onto a live copy; device 2 deletes that live copy");
    json v1 = alive(mt::make_class("revive", "线代"), 100);
    push_class(x, v1, 0, {});
    push_class(x, deleted(v1, 200), 100, {"deleted_at"});
    // Device 0, offline, brings the class back from its history, changing the teacher too.
    json mine = alive(v1, 300);
    mine["teacher"] = "李";
    // X brings it back meanwhile, with a teacher of its own; device 2 pulls that.
    json theirs = alive(v1, 400);
    theirs["teacher"] = "赵";
    push_class(x, theirs, 200, {"deleted_at", "teacher"});
    // Device 0's push meets the live copy: only the teacher is its to merge.
    Response merged = push_class(d0, mine, 200, {"deleted_at", "teacher"});
    EXPECT_EQ(answer_of(merged, "revive")["teacher"], "赵") << merged.body;
    EXPECT_EQ(merged.j["data"]["changed"]["class_schedules"]["revive"]["fields"],
              json::array({"teacher", "deleted_at"}))
        << merged.body;
    // Device 2, offline on X's live copy, deletes it: asked, not stored unasked.
    Response gone = push_class(d2, deleted(theirs, 600), 400, {"deleted_at"});
    EXPECT_TRUE(answer_of(gone, "revive")["deleted_at"].is_null()) << gone.body;
    EXPECT_FALSE(stored_deleted("revive"));
  }
  {
    SCOPED_TRACE("an answer equal to the stored value; a device still on the version before");
    json v1 = alive(mt::make_class("same-answer", "英语"), 100);
    push_class(x, v1, 0, {});
    json room = alive(v1, 200);
    room["location"] = "C303";
    push_class(x, room, 100, {"location"});
    // Device 0 sets the same room from the first version: nothing of its own to merge.
    json same = alive(v1, 300);
    same["location"] = "C303";
    Response r = push_class(d0, same, 100, {"location"});
    EXPECT_EQ(r.j["data"]["yours"]["class_schedules"]["same-answer"], 300) << r.body;
    // Device 2, on X's version, moves the room: the server's reply names the room as changed.
    json moved = alive(room, 400);
    moved["location"] = "D404";
    r = push_class(d2, moved, 200, {"location"});
    EXPECT_EQ(answer_of(r, "same-answer")["location"], "C303") << r.body;
    EXPECT_EQ(r.j["data"]["changed"]["class_schedules"]["same-answer"]["fields"],
              json::array({"location"}))
        << r.body;
  }
  {
    SCOPED_TRACE("a second equal decision leaves its own trace; each device's re-push none");
    json v1 = alive(mt::make_class("traced", "物理"), 100);
    push_class(x, v1, 0, {});
    json room = alive(v1, 200);
    room["location"] = "E505";
    push_class(x, room, 100, {"location"});
    // Devices 0 and 2, both on the first version, set the same room and each a teacher of its
    // own: each leaves a trace of the room and gets it back to merge.
    json mine = alive(room, 300);
    mine["teacher"] = "李";
    Response r0 = push_class(d0, mine, 100, {"location", "teacher"});
    json theirs = alive(room, 310);
    theirs["teacher"] = "赵";
    Response r2 = push_class(d2, theirs, 100, {"location", "teacher"});
    EXPECT_EQ(answer_of(r2, "traced")["teacher"], "王") << r2.body;
    EXPECT_GT(answer_of(r2, "traced")["updated_at"], answer_of(r0, "traced")["updated_at"]);
    // Each re-pushes its merge, in turn: device 0 on its own trace, device 2 on its own, then
    // device 0 on device 2's. Each names only what differs from the version it merged onto (the
    // teacher; the room is in it), so neither writes a trace again and the two settle, asked
    // only about the teacher both changed.
    int64_t rev = s.sql_int("SELECT rev FROM records WHERE id = 'traced'");
    mine["updated_at"] = 320;
    Response again = push_class(d0, mine, answer_of(r0, "traced")["updated_at"], {"teacher"});
    EXPECT_EQ(s.sql_int("SELECT rev FROM records WHERE id = 'traced'"), rev) << again.body;
    theirs["updated_at"] = 330;
    Response taken = push_class(d2, theirs, answer_of(r2, "traced")["updated_at"], {"teacher"});
    EXPECT_EQ(answer_of(taken, "traced")["teacher"], "赵") << taken.body;
    rev = s.sql_int("SELECT rev FROM records WHERE id = 'traced'");
    mine["updated_at"] = 340;
    Response asked = push_class(d0, mine, answer_of(r2, "traced")["updated_at"], {"teacher"});
    EXPECT_EQ(answer_of(asked, "traced")["teacher"], "赵") << asked.body;
    EXPECT_TRUE(lists(asked.j["data"]["changed"]["class_schedules"]["traced"]["fields"], "teacher"))
        << asked.body;
    EXPECT_EQ(s.sql_int("SELECT rev FROM records WHERE id = 'traced'"), rev);
  }
  {
    SCOPED_TRACE("a trace is stamped above the pusher's own version, whose content it lacks");
    json v1 = alive(mt::make_class("own-stamp", "化学"), 100);
    push_class(x, v1, 0, {});
    // X changes the teacher and sets a room; device 0, on the first version, sets the same room.
    json theirs = alive(v1, 200);
    theirs["teacher"] = "钱";
    theirs["location"] = "F606";
    push_class(x, theirs, 100, {"teacher", "location"});
    json mine = alive(v1, 300);
    mine["location"] = "F606";
    Response r = push_class(d0, mine, 100, {"location"});
    EXPECT_EQ(r.j["data"]["yours"]["class_schedules"]["own-stamp"], 300) << r.body;
    const json trace = answer_of(r, "own-stamp");
    EXPECT_EQ(trace["teacher"], "钱") << r.body;
    EXPECT_GT(trace["updated_at"].get<int64_t>(), 300) << r.body;
    // Device 0 deletes the copy it still shows, its own version stamped 300: the deletion meets
    // X's teacher as a question instead of being taken as a deletion of the trace.
    Response asked = push_class(d0, deleted(mine, 400), 300, {"deleted_at"});
    EXPECT_TRUE(answer_of(asked, "own-stamp")["deleted_at"].is_null()) << asked.body;
    EXPECT_FALSE(stored_deleted("own-stamp"));
    // A deletion of the trace itself is taken.
    Response taken = push_class(d0, deleted(trace, 500), trace["updated_at"].get<int64_t>(), {"deleted_at"});
    EXPECT_TRUE(stored_deleted("own-stamp")) << taken.body;
  }
  {
    SCOPED_TRACE("a late copy of a push whose decision is in writes nothing again");
    int64_t rev = s.sql_int("SELECT rev FROM records WHERE id = 'same-answer'");
    json same = alive(mt::make_class("same-answer", "英语"), 300);
    same["location"] = "C303";
    push_class(d0, same, 100, {"location"});
    EXPECT_EQ(s.sql_int("SELECT rev FROM records WHERE id = 'same-answer'"), rev);
  }
}

// Every decision leaves a version a later unaware push meets, a second or third equal one by
// another device too, and a device's new one equal to its own earlier one with another device's
// version between; a device's own earlier write (a push whose reply was lost) raises nothing.
TEST(Sync, EveryEqualDecisionOfAnotherDeviceStillMeetsALaterPush) {
  TestServer s;
  Account x = s.create_account();
  std::map<char, Account> dev;
  for (char d : {'a', 'b', 'c', 'd', 'e'})
    dev.emplace(d, s.login(x.email, x.password, std::string("inst-") + d));
  auto push_note = [&](char by, const json& rec, int64_t base,
                       const std::vector<std::string>& touched) {
    json body = mt::one_batch("notes", {rec});
    const std::string id = rec["id"].get<std::string>();
    body["bases"] = {{"notes", {{id, base}}}};
    body["touched"] = {{"notes", {{id, touched}}}};
    Response r = s.post("/sync/push", body, by == 'x' ? x.access : dev.at(by).access);
    EXPECT_EQ(r.status, 200) << r.body;
    return r;
  };
  auto answer = [](const Response& r, const std::string& id) {
    return *mt::find_record(r.j["data"]["notes"], id);
  };
  auto stamp = [&](const Response& r, const std::string& id) {
    return answer(r, id)["updated_at"].get<int64_t>();
  };
  auto changed = [](const Response& r, const std::string& id) {
    return r.j["data"]["changed"]["notes"].value(id, json::object()).value("fields", json());
  };
  auto at = [](json rec, int64_t when) {
    rec["updated_at"] = when;
    return rec;
  };
  auto stored = [&](const std::string& id, const std::string& path) {
    return s.sql_text("SELECT COALESCE(json_extract(json, '$." + path +
                      "'), 'null') FROM records WHERE id = '" + id + "'");
  };

  // c brings the note back from the trace stamped `traced`: returned deleted, to be asked.
  auto restore_is_asked = [&](json v1, int64_t traced) {
    const std::string id = v1["id"].get<std::string>();
    json restored = at(v1, 300);
    restored["deleted_at"] = nullptr;
    Response r = push_note('c', restored, traced, {"deleted_at"});
    EXPECT_FALSE(answer(r, id)["deleted_at"].is_null()) << r.body;
    EXPECT_EQ(changed(r, id), json::array({"deleted_at"})) << r.body;
    EXPECT_NE(stored(id, "deleted_at"), "null");
  };

  {
    SCOPED_TRACE("b deletes; a, then d delete unaware; c restores from a's trace");
    json v1 = at(mt::make_note("gone", "周五", ""), 100);
    push_note('x', v1, 0, {});
    json tomb = at(v1, 200);
    tomb["deleted_at"] = 200;
    push_note('b', tomb, 100, {"deleted_at"});
    tomb["updated_at"] = tomb["deleted_at"] = 210;
    int64_t traced = stamp(push_note('a', tomb, 100, {"deleted_at"}), "gone");
    tomb["updated_at"] = tomb["deleted_at"] = 220;
    push_note('d', tomb, 100, {"deleted_at"});
    restore_is_asked(v1, traced);
  }
  {
    SCOPED_TRACE("a sets 周六; b, then d set it unaware; c changes it to 周日 from b's trace");
    json v1 = at(mt::make_note("title", "周五", ""), 100);
    push_note('x', v1, 0, {});
    json sat = at(v1, 200);
    sat["title"] = "周六";
    push_note('a', sat, 100, {"title"});
    int64_t traced = stamp(push_note('b', at(sat, 210), 100, {"title"}), "title");
    push_note('d', at(sat, 220), 100, {"title"});
    json sun = at(sat, 300);
    sun["title"] = "周日";
    Response r = push_note('c', sun, traced, {"title"});
    EXPECT_EQ(answer(r, "title")["title"], "周六") << r.body;
    EXPECT_EQ(changed(r, "title"), json::array({"title"})) << r.body;
    EXPECT_EQ(stored("title", "title"), "周六");
  }
  {
    SCOPED_TRACE(
        "a deletes; b deletes unaware; a deletes again from its own version; c restores from b's "
        "trace");
    json v1 = at(mt::make_note("again", "周五", ""), 100);
    push_note('x', v1, 0, {});
    json tomb = at(v1, 200);
    tomb["deleted_at"] = 200;
    int64_t own = stamp(push_note('a', tomb, 100, {"deleted_at"}), "again");
    tomb["updated_at"] = tomb["deleted_at"] = 210;
    int64_t traced = stamp(push_note('b', tomb, 100, {"deleted_at"}), "again");
    // a brought it back and deleted it again, based on the version it wrote: a new decision.
    tomb["updated_at"] = tomb["deleted_at"] = 400;
    int64_t again = stamp(push_note('a', tomb, own, {"deleted_at"}), "again");
    EXPECT_GT(again, traced);
    restore_is_asked(v1, traced);
    // The same push of a, late or repeated, leaves nothing more.
    int64_t rev = s.sql_int("SELECT rev FROM records WHERE id = 'again'");
    push_note('a', tomb, own, {"deleted_at"});
    EXPECT_EQ(s.sql_int("SELECT rev FROM records WHERE id = 'again'"), rev);
  }
  {
    SCOPED_TRACE("a retries, on its old base, a push whose reply it lost; e then edits");
    json v1 = at(mt::make_note("retry", "周五", ""), 100);
    push_note('x', v1, 0, {});
    json mine = at(v1, 200);
    mine["title"] = "周六";
    int64_t written = stamp(push_note('a', mine, 100, {"title"}), "retry");
    // The reply was lost; a pins the note too and pushes again on the base it holds.
    mine["updated_at"] = 210;
    mine["pinned"] = true;
    Response retried = push_note('a', mine, 100, {"title", "pinned"});
    EXPECT_EQ(stamp(retried, "retry"), written) << retried.body;
    EXPECT_EQ(changed(retried, "retry"), json::array()) << retried.body;
    // e, on the version a wrote, changes the title: nobody decided anything it did not see.
    json theirs = at(v1, 300);
    theirs["title"] = "周日";
    Response r = push_note('e', theirs, written, {"title"});
    EXPECT_EQ(answer(r, "retry")["title"], "周日") << r.body;
    EXPECT_EQ(stored("retry", "title"), "周日");
  }
}

// One push whose records meet every outcome, byte for byte: the reply holds, per list and in
// the order pushed, the version now stored for each record handled (taken, returned unchanged,
// or returned to merge) and none for those left out; `yours` and `changed` follow in the same
// order, and `left_out` names each record left out with why. A record pushed twice in one batch meets its own first copy as the stored version.
TEST(Sync, AMixedPushAnswersEachRecordInOrder) {
  TestServer s;
  Account x = s.create_account();
  Account a = s.login(x.email, x.password, "inst-a");
  Account b = s.login(x.email, x.password, "inst-b");
  Account stranger = s.create_account();
  for (const char* id : {"m-edit", "m-stale", "m-same"})
    ASSERT_EQ(push_based(s, a.access, task(id, "v1", 100), 0).status, 200);
  json theirs = task("m-stale", "b's text", 200);
  ASSERT_EQ(push_based(s, b.access, theirs, 100, {"content"}).status, 200);
  ASSERT_EQ(push(s, stranger.access, {task("m-foreign", "not a's", 100)}).status, 200);

  struct Case {
    json rec;
    std::optional<int64_t> base;  // none: the copy names no base
  };
  json bad_stamp = task("m-bad-stamp", "half a millisecond", 100);
  bad_stamp["updated_at"] = 100.5;
  json edit = task("m-edit", "v2", 300);
  edit["priority"] = "high";
  json stale = task("m-stale", "a's text", 300);
  json twice = task("m-twice", "second copy", 600);
  std::vector<Case> cases = {
      {task("m-new", "new", 500), 0},
      {edit, 100},
      {stale, 100},
      {task("m-same", "v1", 100), 100},
      {task("m-plain", "no base", 700), std::nullopt},
      {task("m-foreign", "a's attempt", 900), 0},
      {bad_stamp, 0},
      {task("m-twice", "first copy", 500), 0},
      {twice, 0},
  };
  json body = mt::one_batch("tasks", {});
  body["notes"] = {mt::make_note("n-new", "清单", "", 800)};
  body["bases"] = {{"tasks", json::object()}, {"notes", {{"n-new", 0}}}};
  for (const auto& c : cases) {
    body["tasks"].push_back(c.rec);
    if (c.base) body["bases"]["tasks"][c.rec["id"].get<std::string>()] = *c.base;
  }
  const int64_t history_before = s.sql_int("SELECT count(*) FROM history");
  Response r = s.post("/sync/push", body, a.access);
  ASSERT_EQ(r.status, 200) << r.body;

  auto stored = [&](const std::string& kind, const std::string& id) {
    return s.sql_text("SELECT json FROM records WHERE kind = '" + kind + "' AND id = '" + id + "'");
  };
  const std::string first_twice =
      R"({"id":"m-twice","user_id":")" + a.user_id +
      R"(","date":"2026-03-01","content":"first copy","completed":false,"sort_order":1,)"
      R"("postpone_count":0,"recurrence":"","count":null,"finished":false,"priority":"",)"
      R"("time":"","subtasks":[],"tags":[],"sub_account_id":null,"created_at":100,)"
      R"("updated_at":500})";
  EXPECT_EQ(stored("task", "m-twice"), first_twice);
  std::string lists;
  for (const char* wire : mt::kWires) lists += std::string(",\"") + wire + "\":{}";
  auto section = [&](const std::string& tasks, const std::string& notes) {
    std::string out = lists;
    out.replace(out.find("\"tasks\":{}"), 10, "\"tasks\":{" + tasks + "}");
    out.replace(out.find("\"notes\":{}"), 10, "\"notes\":{" + notes + "}");
    return "{" + out.substr(1) + "}";
  };
  const std::string expected =
      R"({"data":{"tasks":[)" + stored("task", "m-new") + "," + stored("task", "m-edit") + "," +
      stored("task", "m-stale") + "," + stored("task", "m-same") + "," + stored("task", "m-plain") +
      "," + first_twice + "," + first_twice + R"(],"anniversaries":[],"reminders":[],"notes":[)" +
      stored("note", "n-new") +
      R"(],"class_schedules":[],"habits":[],"focus_sessions":[],"yours":)" +
      section(R"("m-new":500,"m-edit":300,"m-stale":100,"m-same":100,"m-twice":500,"m-twice":500)",
              R"("n-new":800)") +
      R"(,"changed":)" +
      section(R"("m-stale":{"since":100,"fields":["content"]},"m-twice":{"since":500,"fields":[]})",
              "") +
      R"(,"left_out":)" +
      section(R"("m-foreign":"other_account","m-bad-stamp":"bad_stamp")", "") + "}}";
  EXPECT_EQ(r.body, expected);
  EXPECT_EQ(stored_content(s, "m-edit"), "v2");
  EXPECT_EQ(stored_content(s, "m-stale"), "b's text");
  EXPECT_EQ(stored_content(s, "m-foreign"), "not a's");
  EXPECT_EQ(s.sql_int("SELECT count(*) FROM records WHERE id = 'm-bad-stamp'"), 0);
  // Only the edit taken over a stored version files that version in history.
  EXPECT_EQ(s.sql_int("SELECT count(*) FROM history") - history_before, 1);
  EXPECT_EQ(s.sql_text("SELECT record_id FROM history ORDER BY id DESC LIMIT 1"), "m-edit");
}

TEST(Sync, StampsStayWithinWhatThePageHoldsExactly) {
  TestServer s;
  Account a = s.create_account();
  // Out of range or not whole: left out of the reply, nothing stored, the rest syncs.
  std::string bad[] = {
      R"({"id":"s-1","content":"x","updated_at":9223372036854775807})",
      R"({"id":"s-2","content":"x","updated_at":18446744073709551615})",
      R"({"id":"s-3","content":"x","updated_at":1e300})",
      R"({"id":"s-4","content":"x","updated_at":1.5})",
      R"({"id":"s-5","content":"x","updated_at":1,"created_at":9007199254740992})",
      R"({"id":"s-6","content":"x","updated_at":1,"deleted_at":"yes"})",
  };
  std::string list;
  for (const auto& b : bad) list += b + ",";
  list += R"({"id":"s-ok","content":"x","updated_at":9007199254740991,"created_at":1.0})";
  Response r = s.post_raw("/sync/push", R"({"tasks":[)" + list + "]}", a.access);
  ASSERT_EQ(r.status, 200) << r.body;
  ASSERT_EQ(r.j["data"]["tasks"].size(), 1u) << r.body;
  EXPECT_EQ(r.j["data"]["tasks"][0]["id"], "s-ok");
  EXPECT_EQ(s.sql_int("SELECT COUNT(*) FROM records"), 1);
  EXPECT_NE(s.stderr_text().find("s-3 (updated_at"), std::string::npos);

  // A change of the version at the largest stamp keeps that stamp instead of wrapping.
  json next = task("s-ok", "y", 5);
  Response bumped = push_based(s, a.access, next, 9007199254740991);
  ASSERT_EQ(bumped.status, 200) << bumped.body;
  EXPECT_EQ(bumped.j["data"]["tasks"][0]["content"], "y");
  EXPECT_EQ(bumped.j["data"]["tasks"][0]["updated_at"].get<int64_t>(), 9007199254740991);

  // A base that is not a whole number is a malformed request.
  json body = mt::one_batch("tasks", {task("s-7", "z", 1)});
  body["bases"] = {{"tasks", {{"s-7", "1"}}}};
  EXPECT_EQ(s.post("/sync/push", body, a.access).status, 400);
  body["bases"] = json::array();
  EXPECT_EQ(s.post("/sync/push", body, a.access).status, 400);
}

TEST(Sync, AtTheLargestStampABaseNamesNoVersionAndWhatTheDevicePulledDecides) {
  constexpr int64_t kTop = 9007199254740991;
  TestServer s;
  Account a = s.create_account();
  Account b = s.login(a.email, a.password, "inst-b");
  ASSERT_EQ(push_based(s, a.access, task("top-1", "v0", kTop), 0).status, 200);
  ASSERT_EQ(pull(s, b.access, 0).status, 200);
  json edited = task("top-1", "a's", 1000);
  ASSERT_EQ(push_based(s, a.access, edited, kTop).status, 200);
  ASSERT_EQ(stored_content(s, "top-1"), "a's");

  // B's copy comes from the first version at that stamp: it gets A's back to merge with, and
  // hears that the content changed, instead of writing the old content over A's.
  json mine = task("top-1", "v0", 2000);
  mine["priority"] = "high";
  Response r = push_based(s, b.access, mine, kTop, {"priority"});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.j["data"]["tasks"][0]["content"], "a's");
  EXPECT_EQ(r.j["data"]["changed"]["tasks"]["top-1"],
            json({{"since", kTop}, {"fields", {"content"}}}));
  EXPECT_EQ(stored_content(s, "top-1"), "a's");

  // Merged after a pull, it is taken, still at that stamp.
  ASSERT_EQ(pull(s, b.access, 0).status, 200);
  json merged = task("top-1", "a's", 3000);
  merged["priority"] = "high";
  r = push_based(s, b.access, merged, kTop, {"priority"});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.j["data"]["tasks"][0]["priority"], "high");
  EXPECT_EQ(r.j["data"]["tasks"][0]["updated_at"].get<int64_t>(), kTop);
}

TEST(Sync, AnotherAccountsRecordIsNeitherOverwrittenNorShown) {
  TestServer s;
  Account x = s.create_account();
  Account y = s.create_account();
  ASSERT_EQ(push(s, x.access, {task("owned-1", "x's task", 100)}).status, 200);

  json forged = task("owned-1", "y's attempt", 999);
  forged["user_id"] = y.user_id;
  json fresh = task("y-own", "y's task", 100);
  fresh["user_id"] = x.user_id;  // claims to be x's: the server makes it y's
  Response r = push(s, y.access, {forged, fresh});
  ASSERT_EQ(r.status, 200) << r.body;
  ASSERT_EQ(r.j["data"]["tasks"].size(), 1u);
  EXPECT_EQ(r.j["data"]["tasks"][0]["id"], "y-own");
  EXPECT_EQ(r.j["data"]["tasks"][0]["user_id"], y.user_id);

  Response xs = pull(s, x.access, 0);
  const json* mine = find_record(xs.j["data"]["tasks"], "owned-1");
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ((*mine)["content"], "x's task");
  EXPECT_EQ(find_record(xs.j["data"]["tasks"], "y-own"), nullptr);
  Response ys = pull(s, y.access, 0);
  EXPECT_EQ(find_record(ys.j["data"]["tasks"], "owned-1"), nullptr);
  EXPECT_NE(find_record(ys.j["data"]["tasks"], "y-own"), nullptr);
}

// A pusher that names bases hears why each record was left out: an id another account holds
// reads apart from a workspace that is not the pusher's, a workspace deleted by its owner (its
// rows now the owner's own), a record too large or a bad stamp. The record is neither stored nor
// returned, whatever the reason.
TEST(Sync, ALeftOutRecordIsNamedWithWhy) {
  TestServer s;
  Account owner = s.create_account();
  Account other = s.create_account();
  ASSERT_EQ(push(s, owner.access, {task("why-held", "owner's", 100)}).status, 200);
  const std::string ws = mt::make_workspace(s, owner, "家庭");
  const std::string gone = mt::make_workspace(s, owner, "旧家");
  ASSERT_EQ(push(s, owner.access, {mt::make_task("why-gone", "owner's", gone, 100)}).status, 200);
  ASSERT_EQ(s.del("/sub-accounts/" + gone, owner.access).status, 200);
  json bad_stamp = task("why-stamp", "x", 100);
  bad_stamp["created_at"] = 0.5;
  struct Case {
    json rec;
    const char* code;
  };
  const std::vector<Case> cases = {
      {task("why-held", "other's copy", 200), "other_account"},
      {mt::make_task("why-ws", "into a workspace not shared", ws, 100), "workspace"},
      {mt::make_task("why-gone", "a former member's edit", gone, 200), "workspace_deleted"},
      {mt::make_task("why-large", std::string(300 * 1024, 'x'), "", 100), "too_large"},
      {bad_stamp, "bad_stamp"},
  };
  for (const auto& c : cases) {
    const std::string id = c.rec["id"].get<std::string>();
    SCOPED_TRACE(id);
    Response r = push_based(s, other.access, c.rec, 0);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.j["data"]["tasks"], json::array());
    EXPECT_EQ(r.j["data"]["left_out"]["tasks"], json({{id, c.code}}));
    EXPECT_EQ(r.j["data"]["left_out"]["notes"], json::object());
  }
  EXPECT_EQ(stored_content(s, "why-held"), "owner's");
  EXPECT_EQ(stored_content(s, "why-gone"), "owner's");
  EXPECT_EQ(s.sql_int("SELECT count(*) FROM records WHERE id LIKE 'why-%'"), 2);
}

// One value bound for a record wherever it travels: more than 65,472 values (the record itself
// included) and it is left out with a code of its own, alone or among records large enough for
// the parse to take many more values; at the bound it is stored either way. Only a record far over
// it alone meets the body's own bound, and the body is refused whole.
TEST(Sync, ARecordsValueBoundDoesNotDependOnItsNeighbours) {
  TestServer s;
  Account a = s.create_account();
  // A task holding `values` values: itself, its fields and the items of one list.
  auto of_values = [](const std::string& id, size_t values) {
    json rec = task(id, "数据项", 100);
    const size_t items = values - 2 - rec.size();
    rec["extra"] = json::array();
    for (size_t i = 0; i < items; ++i) rec["extra"].push_back(0);
    return rec;
  };
  // Neighbours of 1.2 MB in all: the parse then takes some 75,000 values.
  std::vector<json> neighbours;
  for (int i = 0; i < 6; ++i) {
    neighbours.push_back(task("pad-" + std::to_string(i), std::string(200 * 1024, 'x'), 100));
  }
  struct Case {
    size_t values;
    bool among_neighbours;
    int status;
    const char* left_out;  // nullptr: stored
  };
  const std::vector<Case> cases = {
      {65472, false, 200, nullptr},
      {65472, true, 200, nullptr},
      {65473, false, 200, "too_many_values"},
      {65473, true, 200, "too_many_values"},
      {70000, true, 200, "too_many_values"},
      {70000, false, 400, nullptr},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "values-" + std::to_string(n++);
    SCOPED_TRACE(id + " of " + std::to_string(c.values) + (c.among_neighbours ? " among" : " alone"));
    std::vector<json> records = c.among_neighbours ? neighbours : std::vector<json>{};
    records.push_back(of_values(id, c.values));
    json body = mt::one_batch("tasks", records);
    body["bases"] = {{"tasks", {{id, 0}}}};
    Response r = s.post("/sync/push", body, a.access);
    ASSERT_EQ(r.status, c.status) << r.body.substr(0, 200);
    const bool stored = s.sql_int("SELECT count(*) FROM records WHERE id = '" + id + "'") == 1;
    EXPECT_EQ(stored, c.status == 200 && !c.left_out);
    if (c.status != 200) {
      EXPECT_EQ(r.j["message"], "请求数据的项数过多");
      continue;
    }
    EXPECT_EQ(r.j["data"]["left_out"]["tasks"],
              c.left_out ? json({{id, c.left_out}}) : json::object());
    EXPECT_EQ(r.j["data"]["tasks"].size(), records.size() - (c.left_out ? 1 : 0));
  }

  // A record stored over the bound before the server held to it stays stored, and its next push
  // is left out and named.
  ASSERT_EQ(s.sql_int("SELECT count(*) FROM records WHERE id = 'values-0'"), 1);
  s.sql("UPDATE records SET json = '" + of_values("values-0", 70000).dump() +
        "' WHERE id = 'values-0'");
  json edited = of_values("values-0", 70000);
  edited["content"] = "改过";
  edited["updated_at"] = 200;
  json body = mt::one_batch("tasks", {neighbours[0], neighbours[1], neighbours[2], neighbours[3],
                                      neighbours[4], neighbours[5], edited});
  body["bases"] = {{"tasks", {{"values-0", 100}}}};
  Response r = s.post("/sync/push", body, a.access);
  ASSERT_EQ(r.status, 200) << r.body.substr(0, 200);
  EXPECT_EQ(r.j["data"]["left_out"]["tasks"], json({{"values-0", "too_many_values"}}));
  EXPECT_EQ(stored_content(s, "values-0"), "数据项");
}

// A record's size is the size of its print: each number as the server's JSON library writes it
// (the same table of numbers the page's rule book is held to). A note at 256 KiB as the page
// writes it is left out where the print of its numbers is longer, and stored where it is not.
TEST(Sync, ARecordsSizeIsItsPrint) {
  TestServer s;
  Account a = s.create_account();
  // `count` numbers written `text` in a note whose text as sent is exactly 256 KiB.
  auto note_of = [](const std::string& id, const std::string& text, int count) {
    std::string numbers;
    for (int i = 0; i < count; ++i) numbers += (i ? "," : "") + text;
    const std::string head = R"({"id":")" + id + R"(","user_id":"","title":"数","numbers":[)" +
                             numbers + R"(],"content":")";
    const std::string tail = R"(","updated_at":100})";
    return head + std::string(256 * 1024 - head.size() - tail.size(), 'a') + tail;
  };
  struct Case {
    const char* text;
    bool stored;
  };
  const std::vector<Case> cases = {
      {"1e-7", false},                  // printed 1e-07
      {"18446744073709552000", false},  // printed 1.8446744073709552e+19
      {"0.5", true},
      {"-10000000000000000000", true},  // printed -1e+19
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "print-" + std::to_string(n++);
    SCOPED_TRACE(c.text);
    const std::string note = note_of(id, c.text, 1000);
    ASSERT_EQ(note.size(), 256u * 1024u);
    std::string body = R"({"tasks":[],"anniversaries":[],"reminders":[],"notes":[)" + note +
                       R"(],"class_schedules":[],"habits":[],"focus_sessions":[],"bases":{"notes":{")" +
                       id + R"(":0}}})";
    Response r = s.post_raw("/sync/push", body, a.access);
    ASSERT_EQ(r.status, 200) << r.body.substr(0, 200);
    EXPECT_EQ(r.j["data"]["notes"].size(), c.stored ? 1u : 0u);
    EXPECT_EQ(r.j["data"]["left_out"]["notes"],
              c.stored ? json::object() : json({{id, "too_large"}}));
  }
}

TEST(Sync, EveryKindRoundTripsThroughItsOwnArray) {
  TestServer s;
  Account a = s.create_account();
  json body = json::object();
  for (const char* w : kWires) {
    body[w] = json::array({{{"id", std::string("k-") + w}, {"user_id", ""}, {"updated_at", 7}}});
  }
  Response p = s.post("/sync/push", body, a.access);
  ASSERT_EQ(p.status, 200) << p.body;
  Response all = pull(s, a.access, 0);
  for (const char* w : kWires) {
    ASSERT_EQ(all.j["data"][w].size(), 1u) << w;
    EXPECT_EQ(all.j["data"][w][0]["id"], std::string("k-") + w);
  }
}

// The whole pull reply, byte for byte: each list holds the stored texts unchanged, the caller's
// own rows first in write order, then each workspace's tasks and countdown days (own workspaces
// before shared ones), and server_time last.
// The stamps of a pull reply, as the server writes them.
static std::string stamps_text(const Response& r) {
  const json& stamps = r.j["data"]["stamps"];
  return R"(,"stamps":{"workspaces":")" + stamps["workspaces"].get<std::string>() +
         R"(","class_config":)" + std::to_string(stamps["class_config"].get<int64_t>()) + "}";
}

TEST(Sync, APullReplyIsTheStoredTextsInAFixedOrder) {
  TestServer s;
  Account a = s.create_account();
  Account b = s.create_account();
  std::string own_space = mt::make_workspace(s, a, "家庭");
  std::string shared_space = mt::make_workspace(s, b, "项目");
  std::string share = mt::invite(s, b, shared_space, a);
  ASSERT_EQ(s.post_raw("/shares/" + share + "/accept", "", a.access).status, 200);

  json mine = json::object();
  mine["tasks"] = {mt::make_task("t-edited", "写周报 \"草稿\" \\ 😀", ""),
                   mt::make_task("t-space", "买菜", own_space),
                   mt::make_task("t-deleted", "旧任务", "")};
  mine["tasks"][0]["sort_order"] = 1.5;
  mine["tasks"][0]["extra"] = {{"z", 1}, {"a", nullptr}};
  mine["anniversaries"] = {mt::make_anniversary("a-space", "纪念日", own_space),
                           mt::make_anniversary("a-own", "生日", "")};
  mine["reminders"] = {mt::make_reminder("r-1", "交电费")};
  mine["notes"] = {mt::make_note("n-space", "清单", own_space)};
  mine["class_schedules"] = {mt::make_class("c-1", "高等数学")};
  mine["habits"] = {mt::make_habit("h-1", "跑步")};
  mine["focus_sessions"] = {mt::make_focus("f-1", "2026-03-01")};
  ASSERT_EQ(s.post("/sync/push", mine, a.access).status, 200);
  json theirs = json::object();
  theirs["tasks"] = {mt::make_task("t-theirs", "订会议室", shared_space)};
  theirs["anniversaries"] = {mt::make_anniversary("a-theirs", "上线日", shared_space)};
  ASSERT_EQ(s.post("/sync/push", theirs, b.access).status, 200);
  // Written again after the rest: they move behind the rows written after them.
  json edited = mine["tasks"][0];
  edited["content"] = "写周报";
  json deleted = mine["tasks"][2];
  deleted["deleted_at"] = 2000;
  ASSERT_EQ(push(s, a.access, {edited}).status, 200);
  ASSERT_EQ(push(s, a.access, {deleted}).status, 200);

  auto stored = [&](const std::string& kind, const std::vector<std::string>& ids) {
    std::string list;
    for (const auto& id : ids) {
      if (!list.empty()) list += ',';
      list +=
          s.sql_text("SELECT json FROM records WHERE kind = '" + kind + "' AND id = '" + id + "'");
    }
    return "[" + list + "]";
  };
  Account other = s.login(a.email, a.password, "inst-pin");
  auto expect = [&](const std::vector<std::string>& tasks, const Response& r) {
    return R"({"data":{"tasks":)" + stored("task", tasks) + R"(,"anniversaries":)" +
           stored("anniversary", {"a-own", "a-space", "a-theirs"}) + R"(,"reminders":)" +
           stored("reminder", {"r-1"}) + R"(,"notes":)" + stored("note", {"n-space"}) +
           R"(,"class_schedules":)" + stored("class", {"c-1"}) + R"(,"habits":)" +
           stored("habit", {"h-1"}) + R"(,"focus_sessions":)" + stored("focus", {"f-1"}) +
           stamps_text(r) + R"(,"server_time":)" +
           std::to_string(r.j["data"]["server_time"].get<int64_t>()) + "}}";
  };
  Response r = pull(s, other.access, 0);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, expect({"t-edited", "t-deleted", "t-space", "t-theirs"}, r));
  EXPECT_NE(r.body.find(R"("content":"写周报","completed")"), std::string::npos);

  // A reply too large to hold is streamed, in the same bytes.
  std::vector<std::string> tasks = {"t-edited", "t-deleted"};
  for (int chunk = 0; chunk < 2; ++chunk) {
    std::vector<json> list;
    for (int i = 0; i < 500; ++i) {
      tasks.push_back("t-bulk-" + std::to_string(chunk * 500 + i));
      list.push_back(mt::make_task(tasks.back(), "整理第 " + std::to_string(i) + " 份材料", ""));
    }
    ASSERT_EQ(push(s, a.access, list).status, 200);
  }
  tasks.push_back("t-space");
  tasks.push_back("t-theirs");
  Response large = pull(s, other.access, 0);
  ASSERT_EQ(large.status, 200);
  EXPECT_GT(large.body.size(), 300000u);
  EXPECT_EQ(large.body, expect(tasks, large));

  // Nothing new: every list empty, in the same frame.
  Response idle = pull(s, other.access, large.j["data"]["server_time"].get<int64_t>());
  EXPECT_EQ(idle.body, R"({"data":{"tasks":[],"anniversaries":[],"reminders":[],"notes":[],)"
                       R"("class_schedules":[],"habits":[],"focus_sessions":[])" +
                           stamps_text(idle) + R"(,"server_time":)" +
                           std::to_string(idle.j["data"]["server_time"].get<int64_t>()) + "}}");
}

// The pull names a stamp of the workspace and share lists and one of the timetable
// configuration, so the page asks for either only when it changed: each changes with what the
// account's lists or configuration show, and with nothing else.
TEST(Sync, APullNamesTheStampsOfTheWorkspaceListAndTheClassConfig) {
  TestServer s;
  Account a = s.create_account();
  Account b = s.create_account();
  auto stamps = [&](const Account& who) {
    Response r = pull(s, who.access, 0);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.j["data"]["stamps"];
  };
  json before = stamps(a);
  ASSERT_TRUE(before["workspaces"].is_string()) << before;
  EXPECT_EQ(before["class_config"], 0);
  EXPECT_EQ(stamps(a), before);

  struct Step {
    const char* what;
    std::function<void()> run;
    bool a_lists, b_lists, a_config;
  };
  std::string space;
  std::string share;
  const std::vector<Step> steps = {
      {"a record pushed",
       [&] { ASSERT_EQ(push(s, a.access, {mt::make_task("t", "买菜", "")}).status, 200); }, false,
       false, false},
      {"a workspace made", [&] { space = mt::make_workspace(s, a, "旅游"); }, true, false, false},
      {"b invited to it", [&] { share = mt::invite(s, a, space, b); }, true, true, false},
      {"b accepts",
       [&] { ASSERT_EQ(s.post_raw("/shares/" + share + "/accept", "", b.access).status, 200); },
       true, true, false},
      {"a saves the timetable settings",
       [&] {
         json config = {
             {"term_start", "2026-09-01"},
             {"term_weeks", 18},
             {"periods", json::array({{{"name", "第1节"}, {"start", "08:00"}, {"end", "08:45"}}})},
             {"updated_at", 0}};
         Response r = s.put("/class-config", config, a.access);
         ASSERT_EQ(r.status, 200) << r.body;
       },
       false, false, true},
      {"the workspace deleted",
       [&] { ASSERT_EQ(s.del("/sub-accounts/" + space, a.access).status, 200); }, true, true,
       false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    json a_before = stamps(a);
    json b_before = stamps(b);
    step.run();
    json a_after = stamps(a);
    json b_after = stamps(b);
    EXPECT_EQ(a_after["workspaces"] != a_before["workspaces"], step.a_lists);
    EXPECT_EQ(b_after["workspaces"] != b_before["workspaces"], step.b_lists);
    EXPECT_EQ(a_after["class_config"] != a_before["class_config"], step.a_config);
    EXPECT_EQ(b_after["class_config"], b_before["class_config"]);
  }
  EXPECT_EQ(stamps(a)["class_config"],
            s.sql_int("SELECT updated_at FROM class_configs WHERE user_id = '" + a.user_id + "'"));
}

TEST(Sync, DataSessionsAndClockSurviveARestart) {
  char tmpl[] = "/tmp/merivane-restart-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  Account a;
  int64_t before = 0;
  int64_t schema = 0;
  {
    TestServer s({}, dir);
    a = s.create_account();
    schema = s.sql_int("PRAGMA user_version");
    ASSERT_EQ(push(s, a.access, {task("kept-1", "重启前", 100)}).status, 200);
    before = pull(s, a.access, 0).j["data"]["server_time"];
    // SIGTERM stops it cleanly.
    int status = s.stop();
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  {
    TestServer s({}, dir);
    Response all = pull(s, a.access, 0);  // the old token still works
    ASSERT_EQ(all.status, 200) << all.body;
    ASSERT_NE(find_record(all.j["data"]["tasks"], "kept-1"), nullptr);
    EXPECT_GE(all.j["data"]["server_time"].get<int64_t>(), before);
    ASSERT_EQ(push(s, a.access, {task("kept-2", "重启后", 100)}).status, 200);
    EXPECT_GT(rev_of(s, "kept-2"), before);
    EXPECT_EQ(s.sql_int("PRAGMA user_version"), schema);  // migrations ran once
  }
  std::filesystem::remove_all(dir);
}

// The write-ahead log is copied back into the database file while the server runs, without a
// request waiting for it: a copy of the file alone (as a backup of it without its log would
// be) soon holds what was pushed.
TEST(Sync, PushedRecordsReachTheDatabaseFileItselfWhileTheServerRuns) {
  TestServer s;
  Account a = s.create_account();
  const std::string filler(2000, 'x');
  for (int batch = 0; batch < 8; ++batch) {
    std::vector<json> list;
    for (int i = 0; i < 500; ++i)
      list.push_back(task("wal-" + std::to_string(batch) + "-" + std::to_string(i), filler, 100));
    ASSERT_EQ(push(s, a.access, list).status, 200);
  }
  const std::string copy = s.db_path() + ".copy";
  auto records_in_file_alone = [&]() -> int64_t {
    std::filesystem::copy_file(s.db_path(), copy,
                               std::filesystem::copy_options::overwrite_existing);
    sqlite3* db = nullptr;
    int64_t n = -1;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT count(*) FROM records WHERE id LIKE 'wal-%'", -1, &st,
                           nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;  // -1 also for a copy taken in the middle of a checkpoint
  };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int64_t in_file = records_in_file_alone();
  while (in_file < 500 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    in_file = records_in_file_alone();
  }
  EXPECT_GE(in_file, 500);
  std::filesystem::remove(copy);
}

TEST(Sync, ASecondServerCannotTakeAPortInUse) {
  // Two servers sharing a port would each answer half of the requests from their own database.
  TestServer first;
  std::string command = std::string(MERIVANE_SERVER_BIN) +
                        " --listen 127.0.0.1:" + std::to_string(first.port()) +
                        " --db /tmp/merivane-second-$$.sqlite --outbox /tmp/merivane-second-$$ "
                        "2>/dev/null; status=$?; rm -rf /tmp/merivane-second-$$*; exit $status";
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(first.get("/settings/public").status, 200);
}
