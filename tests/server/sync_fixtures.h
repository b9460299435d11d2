// Records and sync calls shared by the sync, workspace, history, search and feed tests.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "server_harness.h"

namespace mt {

// The list keys of a push body. one_batch walks this array to lay out an empty list under each, so
// a kind missing here is absent from batches of other kinds.
inline const char* const kWires[] = {"tasks",           "anniversaries", "reminders",     "notes",
                                     "class_schedules", "habits",        "focus_sessions"};

// An empty `sub` becomes JSON null, not "", so a builder called with "" writes a record that names
// no workspace.
inline json sub_value(const std::string& sub) { return sub.empty() ? json(nullptr) : json(sub); }

// Takes neither clock nor random value: equal arguments give equal records, and a test wanting a
// later edit of the same task passes the same `id` with a larger `updated_at`.
inline json make_task(const std::string& id, const std::string& content, const std::string& sub,
                      int64_t updated_at = 1000, const std::string& date = "2026-03-01",
                      const std::string& time = "") {
  json t = json::object();
  t["id"] = id;
  t["user_id"] = "";
  t["date"] = date;
  t["content"] = content;
  t["completed"] = false;
  t["sort_order"] = 1;
  t["postpone_count"] = 0;
  t["recurrence"] = "";
  t["count"] = nullptr;
  t["finished"] = false;
  t["priority"] = "";
  t["time"] = time;
  // An explicit empty array is written out as []; a default-constructed json would be written as
  // null.
  t["subtasks"] = json::array();
  t["tags"] = json::array();
  t["sub_account_id"] = sub_value(sub);
  t["created_at"] = 100;
  t["updated_at"] = updated_at;
  return t;
}

inline json make_anniversary(const std::string& id, const std::string& title,
                             const std::string& sub, int64_t updated_at = 1000) {
  json a = json::object();
  a["id"] = id;
  a["user_id"] = "";
  a["title"] = title;
  a["target_date"] = "2020-05-20";
  // json::array keeps the single rule in a list: ["yearly"].
  a["rules"] = json::array({"yearly"});
  a["color"] = "#f43f5e";
  a["category"] = "default";
  a["calendar"] = "solar";
  a["sub_account_id"] = sub_value(sub);
  a["created_at"] = 100;
  a["updated_at"] = updated_at;
  return a;
}

inline json make_note(const std::string& id, const std::string& title, const std::string& sub,
                      int64_t updated_at = 1000) {
  json n = json::object();
  n["id"] = id;
  n["user_id"] = "";
  n["title"] = title;
  n["content"] = "";
  n["pinned"] = false;
  n["sub_account_id"] = sub_value(sub);
  n["created_at"] = 100;
  n["updated_at"] = updated_at;
  return n;
}

// Takes no workspace, as make_class, make_habit and make_focus don't either: `sub_account_id` is
// null until the caller overwrites it in the returned object.
inline json make_reminder(const std::string& id, const std::string& content,
                          int64_t updated_at = 1000) {
  json r = json::object();
  r["id"] = id;
  r["user_id"] = "";
  r["content"] = content;
  r["trigger_at"] = 1767225600000;
  r["recurrence"] = "";
  r["count"] = nullptr;
  r["fired_count"] = 0;
  r["finished"] = false;
  r["advance_days"] = json::array();
  r["sub_account_id"] = nullptr;
  r["created_at"] = 100;
  r["updated_at"] = updated_at;
  return r;
}

inline json make_class(const std::string& id, const std::string& name, int64_t updated_at = 1000) {
  json c = json::object();
  c["id"] = id;
  c["user_id"] = "";
  c["name"] = name;
  c["weekday"] = 1;
  c["period"] = 3;
  c["start_time"] = "10:00";
  c["end_time"] = "10:45";
  c["location"] = "A101";
  c["teacher"] = "王";
  c["color"] = "#3b82f6";
  c["week_pattern"] = "all";
  c["sub_account_id"] = nullptr;
  c["created_at"] = 100;
  c["updated_at"] = updated_at;
  return c;
}

inline json make_habit(const std::string& id, const std::string& name, int64_t updated_at = 1000) {
  json h = json::object();
  h["id"] = id;
  h["user_id"] = "";
  h["name"] = name;
  h["color"] = "#14b8a6";
  h["icon"] = "";
  h["schedule"] = "daily";
  h["weekly_target"] = 0;
  // An object from the start, so a habit without entries is sent with {} and not null.
  h["records"] = json::object();
  h["archived"] = false;
  h["sub_account_id"] = nullptr;
  h["created_at"] = 100;
  h["updated_at"] = updated_at;
  return h;
}

inline json make_focus(const std::string& id, const std::string& date, int64_t updated_at = 1000) {
  json f = json::object();
  f["id"] = id;
  f["user_id"] = "";
  f["date"] = date;
  // The extra pair of braces makes the three pairs one object: [{"s":5,"m":25,"t":null}]. With one
  // pair fewer the list would hold three two-element arrays, ["s",5] and so on.
  f["sessions"] = json::array({{{"s", 5}, {"m", 25}, {"t", nullptr}}});
  f["sub_account_id"] = nullptr;
  f["created_at"] = 100;
  f["updated_at"] = updated_at;
  return f;
}

// One task gives {"tasks":[task],"notes":[],…}: the kinds without records are still present as
// empty lists. The records go in unchecked and in order, duplicates included.
inline json one_batch(const std::string& wire, const std::vector<json>& records) {
  json b = json::object();
  for (const char* w : kWires) b[w] = json::array();
  // A `wire` outside kWires is not rejected: the lookup creates the key and push_back turns its
  // null into an array.
  for (const auto& r : records) b[wire].push_back(r);
  return b;
}

// The pointer leads into `list`, so the list must outlive it and stay unmodified; don't pass a
// temporary. With duplicate ids the first wins, and an empty or null list gives nullptr.
inline const json* find_record(const json& list, const std::string& id) {
  for (const auto& r : list) {
    // value() throws on anything but an object, hence the check before it. An `id` that is present
    // but not a string still throws.
    if (r.is_object() && r.value("id", "") == id) return &r;
  }
  return nullptr;
}

// The reply comes back unchecked, so a test can also use this to expect a refusal.
inline Response push_one(TestServer& s, const std::string& token, const std::string& wire,
                         const json& record) {
  return s.post("/sync/push", one_batch(wire, {record}), token);
}

// Stores `count` tasks ("t0", …, or of another prefix) of `content_bytes` each, in pushes of 500:
// an account whose whole pull is some `count` × `content_bytes` bytes. False when a push was refused.
inline bool store_tasks(TestServer& s, const std::string& token, int count, size_t content_bytes,
                        const std::string& id_prefix = "t") {
  for (int first = 0; first < count; first += 500) {
    std::vector<json> tasks;
    // The min cuts the last push short: 1200 tasks go as 0–499, 500–999 and 1000–1199. Ids run on
    // across pushes, but a second call with the same prefix repeats them.
    for (int i = first; i < std::min(first + 500, count); ++i) {
      tasks.push_back(make_task(id_prefix + std::to_string(i), std::string(content_bytes, 'x'), ""));
    }
    // Stops at the first refusal; tasks from earlier pushes stay stored.
    if (s.post("/sync/push", one_batch("tasks", tasks), token).status != 200) return false;
  }
  return true;
}

inline Response pull_since(TestServer& s, const std::string& token, int64_t since) {
  return s.post("/sync/pull", {{"since", since}}, token);
}

// A workspace of `owner`, with `member` invited (and accepted when `accept`).
inline std::string make_workspace(TestServer& s, const Account& owner, const std::string& name) {
  Response r = s.post("/sub-accounts", {{"name", name}, {"color", "#0ea5e9"}}, owner.access);
  // Throws because gtest's ASSERT macros work only in functions returning void, and a test can't
  // go on without the id.
  if (r.status != 200) throw std::runtime_error("workspace: " + r.body);
  return r.j["data"]["sub_account"]["id"].get<std::string>();
}

// Returns the id of the share, not of the workspace. The call is made with the owner's token
// alone; nothing here accepts the invitation for `member`.
inline std::string invite(TestServer& s, const Account& owner, const std::string& workspace,
                          const Account& member) {
  Response r =
      s.post("/shares", {{"workspace_id", workspace}, {"email", member.email}}, owner.access);
  if (r.status != 200) throw std::runtime_error("invite: " + r.body);
  // A 200 reply without this id throws too: the missing key reads as null, which
  // get<std::string>() refuses.
  return r.j["data"]["share"]["id"].get<std::string>();
}

}  // namespace mt
