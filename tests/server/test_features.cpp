// Class configuration, server history, search, the calendar feed and the assistant, each
// through the real server.
#include <gtest/gtest.h>

#include <ctime>
#include <regex>

#include "sync_fixtures.h"

using namespace mt;

namespace {

// The weeks, periods and base are taken as json, not as typed values, so the validation cases can
// send 16.5, "16" or a plain string through the same builder. The base travels as updated_at: the
// stamp of the version the save started from, 0 when nothing was stored yet.
json config_body(const std::string& term_start, json weeks, json periods, json base) {
  return {{"term_start", term_start},
          {"term_weeks", weeks},
          {"periods", periods},
          {"updated_at", base}};
}

json period(const std::string& name, const std::string& start, const std::string& end) {
  return {{"name", name}, {"start", start}, {"end", end}};
}

// Unfolds iCalendar content lines.
std::string unfolded(const std::string& ics) {
  // A fold is a CRLF followed by one space. Removing the three characters together rejoins the
  // line, while the CRLF that really ends a line stays, so later searches can use it to pin where
  // a value stops.
  return std::regex_replace(ics, std::regex("\r\n "), "");
}

}  // namespace

// The saves form a chain: each step takes its base from a stamp returned by an earlier one, so a
// save added or moved in the middle changes which of the later ones are stale.
TEST(ClassConfig, VersionedSavesAndValidation) {
  TestServer s;
  Account a = s.create_account();
  Account b = s.create_account();
  Response empty = s.get("/class-config", a.access);
  ASSERT_EQ(empty.status, 200);
  EXPECT_TRUE(empty.j["data"]["class_config"].is_null());

  // The second period has no name and is still accepted, so a name is optional. The two times are
  // not, as the refused cases below show.
  json periods = json::array({period("第一节", "08:00", "08:45"), period("", "08:55", "09:40")});
  Response first = s.put("/class-config", config_body("2026-02-23", 18, periods, 0), a.access);
  ASSERT_EQ(first.status, 200) << first.body;
  json saved = first.j["data"]["class_config"];
  EXPECT_EQ(saved["term_weeks"], 18);
  EXPECT_EQ(saved["periods"], periods);
  EXPECT_EQ(saved["user_id"], a.user_id);
  EXPECT_FALSE(saved["id"].get<std::string>().empty());
  int64_t stamp = saved["updated_at"];
  EXPECT_EQ(s.get("/class-config", a.access).j["data"]["class_config"], saved);
  // The second account still reads null after the first one saved: the configuration belongs to
  // the user, not to the server.
  EXPECT_TRUE(s.get("/class-config", b.access).j["data"]["class_config"].is_null());

  // Another device saves from an older base: refused with the server's copy.
  Response stale = s.put("/class-config", config_body("", 16, json::array(), stamp - 5), a.access);
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(stale.j["data"]["class_config"], saved);
  EXPECT_EQ(stale.j["message"], "配置已被另一端更新，已为你刷新为最新版本，请确认后再保存。");
  // Retrying from the returned stamp goes through, with a larger stamp.
  Response retry = s.put("/class-config", config_body("", 16, json::array(), stamp), a.access);
  ASSERT_EQ(retry.status, 200) << retry.body;
  EXPECT_GT(retry.j["data"]["class_config"]["updated_at"].get<int64_t>(), stamp);
  // The id survives the save, so the stored configuration is replaced and no second one appears
  // beside it.
  EXPECT_EQ(retry.j["data"]["class_config"]["id"], saved["id"]);
  // The accepted retry moved the stored stamp past its own base. Sending that base a second time
  // is therefore stale, even though the body is the same.
  EXPECT_EQ(s.put("/class-config", config_body("", 16, json::array(), stamp), a.access).status,
            409);

  // A base newer than the stored version (settings saved elsewhere later, from a backup) is
  // taken: what is stored is the older. The stamp stays above every earlier one.
  int64_t stored = retry.j["data"]["class_config"]["updated_at"];
  Response newer =
      s.put("/class-config", config_body("2026-09-07", 20, json::array(), stored + 1000), a.access);
  ASSERT_EQ(newer.status, 200) << newer.body;
  EXPECT_EQ(newer.j["data"]["class_config"]["term_start"], "2026-09-07");
  EXPECT_GT(newer.j["data"]["class_config"]["updated_at"].get<int64_t>(), stored);
  // That same base again is now older than the stored version: refused with it.
  Response again =
      s.put("/class-config", config_body("2026-09-07", 20, json::array(), stored + 1000), a.access);
  // A base is refused when it is older than the stored version, so this 409 shows more than the
  // check above: the last save was stamped higher than the base it brought, stored + 1000, and not
  // just higher than stored.
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.j["data"]["class_config"], newer.j["data"]["class_config"]);

  // The refused bodies carry the current stamp as their base, so a 400 comes from the field under
  // test and not from a version conflict. The last two cases break the base itself.
  int64_t now = newer.j["data"]["class_config"]["updated_at"];
  json fifty_one = json::array();
  // One more than the 50 periods allowed. Each is valid alone, so the count is the one thing to
  // refuse.
  for (int i = 0; i < 51; ++i) fifty_one.push_back(period("", "08:00", "08:45"));
  struct Bad {
    json body;
    std::string message;
  };
  // The values sit close to the limits: 0 and 61 weeks around the range 1 to 60, a name of 33
  // characters against 32, and February 30, which has the right shape but is no real day. Periods
  // are numbered from 1 in the messages, so a fault in the array's second entry is reported as 第 2
  // 节.
  for (const auto& c : std::vector<Bad>{
           {config_body("2026-02-30", 16, json::array(), now), "学期开始日期格式不正确"},
           {config_body("2026/02/23", 16, json::array(), now), "学期开始日期格式不正确"},
           {config_body("", 0, json::array(), now), "学期周数需为 1 到 60 之间的整数"},
           {config_body("", 61, json::array(), now), "学期周数需为 1 到 60 之间的整数"},
           {config_body("", 16.5, json::array(), now), "学期周数需为 1 到 60 之间的整数"},
           {config_body("", "16", json::array(), now), "学期周数需为 1 到 60 之间的整数"},
           {config_body("", 16, fifty_one, now), "节次最多 50 个"},
           {config_body("", 16, json::array({period("", "8:00", "08:45")}), now),
            "第 1 节的时间需为 HH:MM"},
           {config_body("", 16,
                        json::array({period("a", "08:00", "08:45"), period("b", "10:00", "09:00")}),
                        now),
            "第 2 节的开始时间需早于结束时间"},
           {config_body("", 16, json::array({period(std::string(33, 'x'), "08:00", "08:45")}), now),
            "第 1 节的名称最多 32 字"},
           {config_body("", 16, "none", now), "节次设置格式不正确"},
           {config_body("", 16, json::array(), int64_t{9007199254740991}), "版本号格式不正确"},
           {config_body("", 16, json::array(), -1), "版本号格式不正确"},
       }) {
    Response r = s.put("/class-config", c.body, a.access);
    EXPECT_EQ(r.status, 400) << c.body.dump();
    EXPECT_EQ(r.j["message"], c.message) << c.body.dump();
  }
  // Nothing of the refused saves was stored.
  EXPECT_EQ(s.get("/class-config", a.access).j["data"]["class_config"]["updated_at"], now);
}

// A page that names the stamp of the copy it holds gets a copy back only once another is stored.
TEST(ClassConfig, AKnownStampGetsNothingUntilANewerVersion) {
  TestServer s;
  Account a = s.create_account();
  // A null copy has two meanings: nothing is stored, as here, or the stamp named by the caller is
  // already the current one, as in a case below. Both come with status 200.
  EXPECT_TRUE(s.get("/class-config?known=0", a.access).j["data"]["class_config"].is_null());
  json saved =
      s.put("/class-config", config_body("2026-02-23", 18, json::array(), 0), a.access)
          .j["data"]["class_config"];
  int64_t stamp = saved["updated_at"];
  struct Case {
    // An empty string leaves the parameter out of the URL altogether; it is not sent as an empty
    // value.
    std::string known;
    json copy;
  };
  // A stamp one below the stored one gets the copy, the equal one gets null, and a request without
  // the parameter gets the copy whatever the caller holds.
  for (const auto& c : std::vector<Case>{{"0", saved},
                                         {std::to_string(stamp - 1), saved},
                                         {std::to_string(stamp), nullptr},
                                         {"", saved}}) {
    std::string path = c.known.empty() ? "/class-config" : "/class-config?known=" + c.known;
    Response r = s.get(path, a.access);
    ASSERT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.j["data"]["class_config"], c.copy) << path;
  }
  Response bad = s.get("/class-config?known=x", a.access);
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.j["message"], "版本号格式不正确");

  json newer = s.put("/class-config", config_body("", 20, json::array(), stamp), a.access)
                   .j["data"]["class_config"];
  // This is the same request that got null in the cases above. The save in between raised the
  // stored stamp, so the copy named here is now behind.
  EXPECT_EQ(s.get("/class-config?known=" + std::to_string(stamp), a.access).j["data"]["class_config"],
            newer);
}

TEST(History, ListsFilteredAndRestoresADeletedRecordForEveryDevice) {
  TestServer s;
  Account a = s.create_account();
  // The same account under another install, with a token of its own. It stands for a device that
  // learns of the restore by pulling.
  Account other_device = s.login(a.email, a.password, "second-install");
  Account b = s.create_account();
  // Inserts file nothing; each change or deletion files the version it replaced.
  ASSERT_EQ(push_one(s, a.access, "tasks", make_task("t1", "第一版", "", 1000)).status, 200);
  ASSERT_EQ(push_one(s, a.access, "tasks", make_task("t1", "第二版", "", 2000)).status, 200);
  ASSERT_EQ(push_one(s, a.access, "notes", make_note("n1", "笔记", "", 1000)).status, 200);
  // A deletion is pushed like any change: the whole record again, with deleted_at set and a later
  // stamp. This is the tombstone the restore has to replace.
  json deleted = make_note("n1", "笔记", "", 3000);
  deleted["deleted_at"] = 3000;
  ASSERT_EQ(push_one(s, a.access, "notes", deleted).status, 200);
  // The other account also makes a change that files a history entry. It must stay out of the
  // first account's list, and its id serves later as the foreign one.
  ASSERT_EQ(push_one(s, b.access, "tasks", make_task("b1", "别人的", "", 1000)).status, 200);
  ASSERT_EQ(push_one(s, b.access, "tasks", make_task("b1", "别人的改", "", 2000)).status, 200);

  Response all = s.get("/history", a.access);
  ASSERT_EQ(all.status, 200);
  json items = all.j["data"]["items"];
  // The first account made four pushes, but two were inserts, which leaves two entries: the old t1
  // and the old n1.
  ASSERT_EQ(items.size(), 2u);
  // Newest first; the snapshot is the old version as JSON text.
  EXPECT_EQ(items[0]["entity"], "note");
  EXPECT_EQ(items[0]["action"], "delete");
  EXPECT_EQ(json::parse(items[0]["snapshot"].get<std::string>())["title"], "笔记");
  EXPECT_EQ(items[1]["entity"], "task");
  EXPECT_EQ(items[1]["action"], "update");
  EXPECT_EQ(items[1]["entity_id"], "t1");
  EXPECT_EQ(json::parse(items[1]["snapshot"].get<std::string>())["content"], "第一版");
  // The id comes as a string, which is how it is joined into the restore path below.
  EXPECT_TRUE(items[0]["id"].is_string());

  struct Filter {
    std::string query;
    size_t count;
  };
  // Filters combine, so entity=task with the id of a note finds nothing, and entity_id also works
  // without an entity. A known kind without entries gives an empty list, while an unknown kind is
  // refused just below.
  for (const auto& f : std::vector<Filter>{{"?entity=task", 1},
                                           {"?entity=note&entity_id=n1", 1},
                                           {"?entity=task&entity_id=n1", 0},
                                           {"?entity_id=t1", 1},
                                           {"?entity=habit", 0}}) {
    Response r = s.get("/history" + f.query, a.access);
    ASSERT_EQ(r.status, 200) << f.query;
    EXPECT_EQ(r.j["data"]["items"].size(), f.count) << f.query;
  }
  EXPECT_EQ(s.get("/history?entity=bogus", a.access).status, 400);

  // The second device is up to date before the restore.
  int64_t since = pull_since(s, other_device.access, 0).j["data"]["server_time"];
  Response restored =
      s.post_raw("/history/" + items[0]["id"].get<std::string>() + "/restore", "", a.access);
  ASSERT_EQ(restored.status, 200) << restored.body;
  EXPECT_EQ(restored.j["data"]["entity"], "note");
  json rec = restored.j["data"]["record"];
  EXPECT_EQ(rec["title"], "笔记");
  // The field may be missing or null; both mean that the record is not deleted.
  EXPECT_TRUE(!rec.contains("deleted_at") || rec["deleted_at"].is_null());
  // The old version was stamped 1000 and the tombstone 3000. The restored record must not come
  // back with its old stamp: it gets one above the tombstone it replaces.
  EXPECT_GT(rec["updated_at"].get<int64_t>(), 3000);
  EXPECT_EQ(rec["user_id"], a.user_id);
  Response pulled = pull_since(s, other_device.access, since);
  const json* back = find_record(pulled.j["data"]["notes"], "n1");
  // This has to stop the test when the record is missing, since the next check dereferences the
  // pointer.
  ASSERT_TRUE(back) << pulled.body;
  EXPECT_EQ(*back, rec);
  // The restore filed the tombstone it replaced.
  EXPECT_EQ(s.get("/history?entity=note", a.access).j["data"]["items"].size(), 2u);

  // Unknown or foreign items are not found.
  std::string foreign = s.sql_text("SELECT id FROM history WHERE record_id = 'b1'");
  // The entry exists but belongs to the other account, and the answer has the same status as for
  // the id below that nobody has. The id is read from the database because the first account's
  // list does not show it.
  EXPECT_EQ(s.post_raw("/history/" + foreign + "/restore", "", a.access).status, 404);
  Response missing = s.post_raw("/history/999999/restore", "", a.access);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.j["message"], "历史记录不存在");
}

TEST(History, KeepsTheNewestFiftyPerRecord) {
  TestServer s;
  Account a = s.create_account();
  // The 56 pushes store v0 to v55. The first is an insert and files nothing, and the other 55 file
  // v0 to v54. Keeping the newest 50 drops v0 to v4, so the list runs from v54 down to v5, while
  // v55 is the live record.
  for (int i = 0; i <= 55; ++i)
    ASSERT_EQ(push_one(s, a.access, "tasks", make_task("t", "v" + std::to_string(i), "", 1000 + i))
                  .status,
              200);
  json items = s.get("/history?entity=task&entity_id=t", a.access).j["data"]["items"];
  ASSERT_EQ(items.size(), 50u);
  EXPECT_EQ(json::parse(items[0]["snapshot"].get<std::string>())["content"], "v54");
  EXPECT_EQ(json::parse(items[49]["snapshot"].get<std::string>())["content"], "v5");
}

TEST(Search, LiteralWildcardsPerKindLimitAndOwnRecordsOnly) {
  TestServer s;
  Account a = s.create_account();
  Account b = s.create_account();
  std::vector<json> tasks;
  // The stamps rise with the number, 1000 to 1004, so newest first means t4 down to t0. The
  // records added below have lower stamps and sort after them.
  for (int i = 0; i < 5; ++i)
    tasks.push_back(
        make_task("t" + std::to_string(i), "周报 Draft " + std::to_string(i), "", 1000 + i));
  tasks.push_back(make_task("pct", "完成 100% 的进度", "", 900));
  tasks.push_back(make_task("under", "file_name 改名", "", 900));
  // Text the stored JSON writes escaped: quotes, a backslash, a tab.
  tasks.push_back(make_task("quoted", "他说 \"好\" C:\\Temp\t结束", "", 800));
  // Equal stamps come back by id.
  tasks.push_back(make_task("tie-b", "同时 完成", "", 700));
  tasks.push_back(make_task("tie-a", "同时 开始", "", 700));
  // The searched word stands in a tag and not in the content, so finding this task shows that tags
  // are searched too.
  json tagged = make_task("tag", "没有关键词", "", 900);
  tagged["tags"] = json::array({"周报标签"});
  tasks.push_back(tagged);
  // It contains the searched word but is deleted, so it must be missing from the expected ids.
  json gone = make_task("gone", "周报 已删", "", 900);
  gone["deleted_at"] = 900;
  tasks.push_back(gone);
  ASSERT_EQ(s.post("/sync/push", one_batch("tasks", tasks), a.access).status, 200);
  ASSERT_EQ(push_one(s, a.access, "reminders", make_reminder("r1", "交周报")).status, 200);
  ASSERT_EQ(push_one(s, a.access, "anniversaries", make_anniversary("a1", "周报纪念日", "")).status,
            200);
  ASSERT_EQ(push_one(s, a.access, "notes", make_note("n1", "周报笔记", "")).status, 200);
  ASSERT_EQ(push_one(s, b.access, "tasks", make_task("bt", "周报 别人的", "")).status, 200);

  // Reducing a list to its ids lets one comparison check which records came back, how many and in
  // what order.
  auto ids = [](const json& list) {
    std::vector<std::string> out;
    for (const auto& r : list) out.push_back(r["id"]);
    return out;
  };
  Response r = s.get("/search?q=%E5%91%A8%E6%8A%A5&limit=50", a.access);  // 周报
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(ids(r.j["data"]["tasks"]),
            (std::vector<std::string>{"t4", "t3", "t2", "t1", "t0", "tag"}));  // newest first
  EXPECT_EQ(ids(r.j["data"]["reminders"]), std::vector<std::string>{"r1"});
  EXPECT_EQ(ids(r.j["data"]["anniversaries"]), std::vector<std::string>{"a1"});

  struct Case {
    // The query is put into the URL as written, so it has to be percent-encoded here. That also
    // lets one case append a second q parameter.
    std::string q;
    std::string limit;
    std::vector<std::string> tasks;
  };
  // Were "%" a wildcard, 0%25 (decoded "0%") would find t0 as well, through the 0 in "Draft 0"; as
  // plain text it matches just "100%". Five tasks contain "draft", so a limit of 2 gives t4 and
  // t3, and a limit of 0 is raised to 1. The quote in the OR query is searched as text and matches
  // nothing.
  for (const auto& c : std::vector<Case>{
           {"%25", "50", {"pct"}},  // "%" only matches itself
           {"_", "50", {"under"}},  // "_" too
           {"0%25", "50", {"pct"}},
           {"draft", "2", {"t4", "t3"}},         // any case; the limit is per kind
           {"%E5%91%A8%E6%8A%A5", "0", {"t4"}},  // clamped to at least one
           {"'%20OR%201=1%20--", "50", {}},
           {"%20%20draft%20", "1", {"t4"}},  // trimmed
           {"%22%E5%A5%BD%22", "50", {"quoted"}},     // "好"
           {"c:%5Ctemp%09%E7%BB%93", "50", {"quoted"}},  // c:\temp<tab>结
           {"%E5%90%8C%E6%97%B6", "50", {"tie-a", "tie-b"}},  // 同时
           {"content", "50", {}},  // field names are not searched
           {"draft&q=content", "2", {"t4", "t3"}},  // a parameter given twice: the first
       }) {
    Response res = s.get("/search?q=" + c.q + "&limit=" + c.limit, a.access);
    ASSERT_EQ(res.status, 200) << c.q << res.body;
    EXPECT_EQ(ids(res.j["data"]["tasks"]), c.tasks) << c.q;
  }
  // The other account finds only its own.
  Response theirs = s.get("/search?q=%E5%91%A8%E6%8A%A5&limit=50", b.access);
  EXPECT_EQ(ids(theirs.j["data"]["tasks"]), std::vector<std::string>{"bt"});
  EXPECT_TRUE(theirs.j["data"]["reminders"].empty());
  // Nothing to look for: a blank query, or one with a NUL (where the pattern would end, and an
  // empty one matches every record).
  for (const char* q : {"%20", "%00", "draft%00", "%00draft"}) {
    // The NUL is still the three characters %00 in this string, so the C string is not cut short
    // and the server is the one to decode it.
    Response refused = s.get(std::string("/search?q=") + q + "&limit=50", a.access);
    EXPECT_EQ(refused.status, 400) << q << ": " << refused.body;
    EXPECT_EQ(refused.j["message"], "请输入搜索内容") << q;
  }
}

TEST(Feed, CalendarDocumentAndTokenLifecycle) {
  TestServer s;
  Account a = s.create_account();
  Response status = s.get("/feed/token", a.access);
  EXPECT_EQ(status.j["data"], json({{"enabled", false}, {"masked", ""}}));

  // At three bytes for each Chinese character this is far over 75 octets, so it must be folded. It
  // holds both an ASCII comma, which iCalendar text escapes, and a full-width one, which stays as
  // it is.
  std::string long_summary =
      "和市场部、设计部一起讨论下个季度的品牌推广方案,并确定预算和时间表，周五前发出会议纪要";
  json timed = make_task("timed-1", long_summary, "", 1767225600000, "2026-03-05", "14:30");
  json all_day = make_task("allday-1", "交房租; 备注\\说明", "", 1767225600000, "2026-03-31");
  all_day["completed"] = true;
  json gone = make_task("gone-1", "已删除", "", 1000, "2026-03-01");
  gone["deleted_at"] = 1000;
  ASSERT_EQ(s.post("/sync/push", one_batch("tasks", {timed, all_day, gone}), a.access).status, 200);
  json lunar = make_anniversary("lunar-1", "农历生日", "");
  // A lunar date falls on a different solar day each year, which a plain yearly rule cannot
  // express. The feed is expected to leave this record out.
  lunar["calendar"] = "lunar";
  ASSERT_EQ(s.post("/sync/push",
                   one_batch("anniversaries", {make_anniversary("ann-1", "结婚纪念日", ""), lunar}),
                   a.access)
                .status,
            200);

  Response made = s.post_raw("/feed/token", "", a.access);
  ASSERT_EQ(made.status, 200);
  std::string token = made.j["data"]["token"];
  ASSERT_GE(token.size(), 32u);
  Response now = s.get("/feed/token", a.access);
  EXPECT_EQ(now.j["data"]["enabled"], true);
  // The mask is 4 characters, 24 stars and 4 characters, 32 in all whatever the token's length.
  // The full token appears in the reply that creates it, and this route shows just its ends.
  EXPECT_EQ(now.j["data"]["masked"],
            token.substr(0, 4) + std::string(24, '*') + token.substr(token.size() - 4));

  Response ics = s.get("/feed/" + token + ".ics");  // no bearer token
  ASSERT_EQ(ics.status, 200);
  EXPECT_EQ(ics.header("Content-Type"), "text/calendar; charset=utf-8");
  const std::string& body = ics.body;
  EXPECT_EQ(body.rfind("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n", 0), 0u);
  EXPECT_NE(body.find("END:VCALENDAR\r\n"), std::string::npos);
  // Every physical line within 75 octets and ended by CRLF.
  size_t start = 0;
  // The 75 octets exclude the CRLF but include the space that opens a folded line. A missing CRLF
  // has to stop the test: npos + 2 wraps round to 1, and the loop would start again near the front
  // of the body.
  while (start < body.size()) {
    size_t end = body.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LE(end - start, 75u) << body.substr(start, end - start);
    EXPECT_EQ(body.substr(start, end - start).find('\n'), std::string::npos);
    start = end + 2;
  }
  // A fold can fall in the middle of a value, so contents are searched in the unfolded text and
  // the folding itself in the raw body.
  std::string text = unfolded(body);
  EXPECT_NE(text.find("UID:timed-1@merivane\r\n"), std::string::npos);
  // The task has a start time but no end, so the event gets a length of 30 minutes. The start has
  // no Z, which makes it local time and not UTC.
  EXPECT_NE(text.find("DTSTART:20260305T143000\r\nDURATION:PT30M\r\n"), std::string::npos);
  // DTEND is exclusive, so an all-day event on March 31 ends on the following day, here across the
  // end of the month.
  EXPECT_NE(text.find("DTSTART;VALUE=DATE:20260331\r\nDTEND;VALUE=DATE:20260401\r\n"),
            std::string::npos);
  // The completed task gets a check mark in front. In the output the semicolon has one backslash
  // before it and the backslash is doubled; the C++ literal doubles each of them once more.
  EXPECT_NE(text.find("SUMMARY:✓ 交房租\\; 备注\\\\说明\r\n"), std::string::npos);
  // The long summary is folded on the wire and comes back whole, its comma escaped.
  EXPECT_NE(body.find("\r\n "), std::string::npos);
  EXPECT_NE(text.find("SUMMARY:和市场部、设计部一起讨论下个季度的品牌推广方案\\,"
                      "并确定预算和时间表，周五前发出会议纪要\r\n"),
            std::string::npos);
  // The stamp pushed with the tasks, 1767225600000 milliseconds, is midnight UTC on 2026-01-01.
  // DTSTAMP therefore follows the record's own stamp and not the time of the request.
  EXPECT_NE(text.find("DTSTAMP:20260101T000000Z"), std::string::npos);
  EXPECT_NE(text.find("UID:countdown-ann-1@merivane"), std::string::npos);
  EXPECT_NE(text.find("RRULE:FREQ=YEARLY"), std::string::npos);
  EXPECT_EQ(text.find("gone-1"), std::string::npos);
  EXPECT_EQ(text.find("lunar-1"), std::string::npos);

  // A new token ends the old link at once.
  std::string fresh = s.post_raw("/feed/token", "", a.access).j["data"]["token"];
  EXPECT_NE(fresh, token);
  Response old = s.get("/feed/" + token + ".ics");
  EXPECT_EQ(old.status, 404);
  // A dead link is answered in plain text, unlike the JSON errors of the other routes. Only the
  // start of the header is compared, so a charset may follow.
  EXPECT_EQ(old.header("Content-Type").rfind("text/plain", 0), 0u);
  EXPECT_EQ(s.get("/feed/" + fresh + ".ics").status, 200);
  EXPECT_EQ(s.get("/feed/nonsense.ics").status, 404);
}

namespace {

// Today in the assistant's zone, plus `days`, as YYYY-MM-DD.
std::string shanghai_day(int days) {
  // Adding eight hours and then reading the result as UTC gives the wall clock at UTC+8, whatever
  // zone the test machine uses. At 17:00 UTC this yields the next day, since it is already 01:00
  // there.
  std::time_t t = std::time(nullptr) + 8 * 3600 + static_cast<std::time_t>(days) * 86400;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

int shanghai_weekday_monday0() {
  std::time_t t = std::time(nullptr) + 8 * 3600;
  std::tm tm{};
  gmtime_r(&t, &tm);
  // tm_wday counts from Sunday as 0, and this shifts it so that Monday is 0: Monday gives (1 + 6)
  // % 7 = 0 and Sunday (0 + 6) % 7 = 6.
  return (tm.tm_wday + 6) % 7;
}

}  // namespace

TEST(Assistant, ParsesClausesIntoTasksWithTheRightDates) {
  TestServer s;
  Account a = s.create_account();
  Response r = s.post("/ai/parse", {{"text", "明天下午3点开会，周五之前交报告"}}, a.access);
  ASSERT_EQ(r.status, 200) << r.body;
  json tasks = r.j["data"]["tasks"];
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_EQ(tasks[0]["content"], "开会");
  EXPECT_EQ(tasks[0]["date"], shanghai_day(1));
  EXPECT_EQ(tasks[0]["time"], "15:00");
  int today = shanghai_weekday_monday0();
  EXPECT_EQ(tasks[1]["content"], "交报告");
  // Friday is day 4 of a week that starts on Monday as 0. On a Wednesday (2) this gives 2 days
  // ahead, on a Friday 0, meaning today, and on a Saturday (5) 4 - 5 + 7 = 6, the Friday of the
  // next week.
  EXPECT_EQ(tasks[1]["date"], shanghai_day(4 - today + (today > 4 ? 7 : 0)));
  EXPECT_EQ(tasks[1]["time"], "");
  EXPECT_EQ(r.j["data"]["quota_remaining"], 99);

  // Separators alone are not a blank text: the request succeeds with an empty list, whereas
  // missing or blank text is refused with 400 in the quota test.
  Response none = s.post("/ai/parse", {{"text", "，，"}}, a.access);
  ASSERT_EQ(none.status, 200);
  EXPECT_TRUE(none.j["data"]["tasks"].is_array());
  EXPECT_TRUE(none.j["data"]["tasks"].empty());

  Response summary = s.post("/ai/weekly-summary", json::object(), a.access);
  ASSERT_EQ(summary.status, 200) << summary.body;
  std::string text = summary.j["data"]["summary"];
  for (const char* heading : {"# 本周回顾\n", "# 亮点与风险\n", "# 下周建议\n"})
    EXPECT_NE(text.find(heading), std::string::npos) << heading;
  // Three calls succeeded, so 99 has become 97: the parse that found no task was counted as well.
  EXPECT_EQ(summary.j["data"]["quota_remaining"], 97);
}

TEST(Assistant, WeeklySummaryCountsTheUsersOwnWeek) {
  TestServer s;
  Account a = s.create_account();
  Account b = s.create_account();
  int today = shanghai_weekday_monday0();
  std::string monday = shanghai_day(-today);
  json done = make_task("w1", "完成的", "", 1000, monday);
  done["completed"] = true;
  // The dates sit on the edges of the week: Monday, the Sunday that closes it, and the Sunday just
  // before it. On a Wednesday (2) the offsets are -2, +4 and -3. Only the first two tasks count,
  // which gives the 2 planned, 1 done and 50% expected below.
  ASSERT_EQ(
      s.post("/sync/push",
             one_batch("tasks", {done, make_task("w2", "未完成", "", 1000, shanghai_day(6 - today)),
                                 make_task("w3", "上周的", "", 1000, shanghai_day(-today - 1))}),
             a.access)
          .status,
      200);
  // It lies in the same week, so a summary that ignored the owner would report 3 tasks.
  ASSERT_EQ(push_one(s, b.access, "tasks", make_task("bw", "别人的", "", 1000, monday)).status,
            200);
  json focus = {{"id", "f1"},
                {"user_id", ""},
                {"date", monday},
                {"sessions", json::array({{{"s", 1}, {"m", 25}, {"t", nullptr}},
                                          {{"s", 2}, {"m", 50}, {"t", nullptr}}})},
                {"created_at", 1},
                {"updated_at", 1},
                {"deleted_at", nullptr},
                {"sub_account_id", nullptr}};
  ASSERT_EQ(push_one(s, a.access, "focus_sessions", focus).status, 200);
  Response r = s.post("/ai/weekly-summary", json::object(), a.access);
  ASSERT_EQ(r.status, 200);
  std::string text = r.j["data"]["summary"];
  EXPECT_NE(text.find("共安排 2 项任务，已完成 1 项，完成率 50%"), std::string::npos) << text;
  // The 75 is the sum of 25 and 50 from the two sessions pushed above.
  EXPECT_NE(text.find("专注 75 分钟，共 2 次"), std::string::npos) << text;
}

TEST(Assistant, QuotaCountsOnlySuccessesAndSwitchOffAnswers503) {
  TestServer s({"--ai-quota", "2"});
  Account a = s.create_account();
  struct Bad {
    json body;
    std::string message;
  };
  // These four refusals come before the first success on purpose: with a quota of 2, the next call
  // must still report 1 left. The last text is one character over the limit.
  for (const auto& c : std::vector<Bad>{{json::object(), "请输入要解析的内容"},
                                        {{{"text", "   "}}, "请输入要解析的内容"},
                                        {{{"text", 42}}, "请输入要解析的内容"},
                                        {{{"text", std::string(2001, 'a')}}, "内容最多 2000 字"}}) {
    Response r = s.post("/ai/parse", c.body, a.access);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.j["message"], c.message);
  }
  EXPECT_EQ(s.post("/ai/parse", {{"text", "买菜"}}, a.access).j["data"]["quota_remaining"], 1);
  // Both routes draw on the same count: one parse and one summary use up the quota of 2, after
  // which each of them answers 429.
  EXPECT_EQ(s.post("/ai/weekly-summary", json::object(), a.access).j["data"]["quota_remaining"], 0);
  for (const char* path : {"/ai/parse", "/ai/weekly-summary"}) {
    Response r = s.post(path, {{"text", "买菜"}}, a.access);
    EXPECT_EQ(r.status, 429) << path;
    EXPECT_EQ(r.j["message"], "本月 AI 次数已用完");
  }
  // Another user has a month of their own.
  Account b = s.create_account();
  EXPECT_EQ(s.post("/ai/parse", {{"text", "买菜"}}, b.access).status, 200);

  // A second server runs beside the first with the assistant switched off, and the test makes an
  // account on it to get a token.
  TestServer off({"--ai-off"});
  Account c = off.create_account();
  for (const char* path : {"/ai/parse", "/ai/weekly-summary"}) {
    Response r = off.post(path, {{"text", "买菜"}}, c.access);
    EXPECT_EQ(r.status, 503) << path;
    EXPECT_EQ(r.j["message"], "AI 服务未配置");
    EXPECT_EQ(r.j["error_code"], "AI_DISABLED");
  }
}

TEST(NewRoutes, AnswerWithEnvelopeAndCorsAndNeedAToken) {
  TestServer s;
  Account a = s.create_account();
  struct Case {
    std::string method, path;
    // Null means that the request goes out with an empty body, while an empty object is really
    // sent as {}.
    json body;
    int status;  // with a token; every one answers 401 without
  };
  const std::vector<Case> cases = {
      {"GET", "/sub-accounts", nullptr, 200},
      {"POST", "/sub-accounts", json::object(), 400},
      {"DELETE", "/sub-accounts/unknown", nullptr, 404},
      {"GET", "/shares", nullptr, 200},
      {"POST", "/shares", json::object(), 400},
      {"POST", "/shares/unknown/accept", nullptr, 404},
      {"POST", "/shares/unknown/decline", nullptr, 404},
      {"DELETE", "/shares/unknown", nullptr, 404},
      {"GET", "/class-config", nullptr, 200},
      {"PUT", "/class-config", json::object(), 400},
      {"GET", "/search?q=a&limit=50", nullptr, 200},
      {"GET", "/history", nullptr, 200},
      {"POST", "/history/12/restore", nullptr, 404},
      {"GET", "/feed/token", nullptr, 200},
      {"POST", "/feed/token", nullptr, 200},
      {"POST", "/ai/parse", {{"text", "明天开会"}}, 200},
      {"POST", "/ai/weekly-summary", json::object(), 200},
  };
  // The round without a token comes first and should be refused throughout, so it leaves nothing
  // behind that could change the statuses of the second round.
  for (bool with_token : {false, true}) {
    for (const auto& c : cases) {
      httplib::Headers h;
      if (with_token) h.emplace("Authorization", "Bearer " + a.access);
      // This call takes the whole path, so the /api/v1 prefix is added here, unlike with the get
      // and post helpers.
      Response r =
          s.request(c.method, "/api/v1" + c.path, c.body.is_null() ? "" : c.body.dump(), h);
      std::string what = c.method + " " + c.path + (with_token ? " (token)" : "");
      SCOPED_TRACE(what + ": " + r.body.substr(0, 200));
      // Requests with an invalid body or an unknown id also answer 401 without a token, so the
      // login is checked before the body is validated or the id looked up.
      EXPECT_EQ(r.status, with_token ? c.status : 401);
      EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "*");
      EXPECT_NE(r.header("Content-Type").find("application/json"), std::string::npos);
      // The checks below read fields of the reply, so a body that is no JSON object has to end the
      // test here.
      ASSERT_TRUE(r.j.is_object());
      if (r.status == 200) {
        EXPECT_TRUE(r.j["data"].is_object());
      } else {
        EXPECT_FALSE(r.j.value("message", "").empty());
      }
    }
  }
}
