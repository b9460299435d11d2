// The user's class timetable settings: one record per account, kept outside the sync queue.
// A save names the version it started from; a save while a version newer than that one is stored
// is refused with the stored version, so the page can merge its change onto it (or ask) before it
// saves again. A base newer than the stored version (settings saved elsewhere later, brought in
// from a backup) is taken: the stored copy is the older, and nothing of it is overwritten unseen. The page
// asks after every sync whether a newer version is stored: naming the stamp of the copy it
// holds (`?known=`), it gets no copy back while that is still the stored one.
#include <algorithm>
#include <optional>
#include <regex>

#include "app.h"
#include "auth/accounts.h"
#include "http/stored_json.h"
#include "sync/records.h"
#include "util/crypto.h"
#include "util/text.h"

namespace merivane::server {
namespace {

constexpr size_t kMaxPeriods = 50;

bool real_day(const std::string& s) {
  static const std::regex kDay("^([0-9]{4})-([0-9]{2})-([0-9]{2})$");
  std::smatch m;
  if (!std::regex_match(s, m, kDay)) return false;
  int y = std::stoi(m[1]), mo = std::stoi(m[2]), d = std::stoi(m[3]);
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (mo < 1 || mo > 12 || d < 1) return false;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kDays[mo - 1] + (mo == 2 && leap ? 1 : 0);
}

bool clock_time(const json& v) {
  static const std::regex kTime("^([01][0-9]|2[0-3]):[0-5][0-9]$");
  return v.is_string() && std::regex_match(v.get_ref<const std::string&>(), kTime);
}

bool whole_number(const json& v, int64_t& out) {
  auto n = as_int64(v);
  if (n) out = *n;
  return n.has_value();
}

// The validated fields in the stored order; a 400 with the reason otherwise.
json checked_fields(const json& body) {
  json out = json::object();
  auto ts = body.find("term_start");
  std::string term_start;
  if (ts != body.end() && !ts->is_null()) {
    if (!ts->is_string()) throw bad_request("学期开始日期格式不正确");
    term_start = ts->get<std::string>();
    if (!term_start.empty() && !real_day(term_start)) throw bad_request("学期开始日期格式不正确");
  }
  out["term_start"] = term_start;

  int64_t weeks = 0;
  auto tw = body.find("term_weeks");
  if (tw == body.end() || !whole_number(*tw, weeks) || weeks < 1 || weeks > 60)
    throw bad_request("学期周数需为 1 到 60 之间的整数");
  out["term_weeks"] = weeks;

  json periods = json::array();
  auto ps = body.find("periods");
  if (ps != body.end() && !ps->is_null()) {
    if (!ps->is_array()) throw bad_request("节次设置格式不正确");
    if (ps->size() > kMaxPeriods) throw bad_request("节次最多 50 个");
    int n = 0;
    for (const auto& p : *ps) {
      ++n;
      std::string which = "第 " + std::to_string(n) + " 节";
      if (!p.is_object()) throw bad_request(which + "格式不正确");
      std::string name;
      if (auto it = p.find("name"); it != p.end() && !it->is_null()) {
        if (!it->is_string()) throw bad_request(which + "的名称格式不正确");
        name = it->get<std::string>();
        if (!valid_utf8(name) || utf8_length(name) > 32)
          throw bad_request(which + "的名称最多 32 字");
      }
      auto start = p.find("start");
      auto end = p.find("end");
      if (start == p.end() || end == p.end() || !clock_time(*start) || !clock_time(*end))
        throw bad_request(which + "的时间需为 HH:MM");
      if (start->get<std::string>() >= end->get<std::string>())
        throw bad_request(which + "的开始时间需早于结束时间");
      json period = json::object();
      period["name"] = name;
      period["start"] = *start;
      period["end"] = *end;
      periods.push_back(std::move(period));
    }
  }
  out["periods"] = std::move(periods);
  return out;
}

json stored_config(Db& db, const std::string& user, MemoryCharge& read,
                   int64_t* updated_at = nullptr) {
  Query q(db, "SELECT json, updated_at FROM class_configs WHERE user_id = ?1");
  q.bind(1, user);
  if (!q.step()) return json(nullptr);
  if (updated_at) *updated_at = q.i64(1);
  json j = read_stored_json(q.text_view(0), read);
  return j.is_discarded() ? json(nullptr) : j;
}

}  // namespace

// At most 50 periods of a few fields each.
constexpr size_t kClassConfigBody = 64 * 1024;

void register_class_config_routes(Api& api, App& app) {
  api.route(Method::Get, "/class-config", Access::Bearer, [&app](Call& call) {
    MemoryCharge read(call.memory());
    std::optional<int64_t> known;
    if (std::optional<std::string> given = call.query("known")) {
      known = as_int64(read_stored_json(*given, read));
      if (!known) throw bad_request("版本号格式不正确");
    }
    Reply r;
    r.data["class_config"] = app.store.read([&](Db& db) {
      int64_t stored_at = 0;
      json current = stored_config(db, call.session().user_id, read, &stored_at);
      return !current.is_null() && known == stored_at ? json(nullptr) : current;
    });
    return r;
  });

  api.route(Method::Put, "/class-config", Access::Bearer, kClassConfigBody, [&app](Call& call) {
    const json& body = call.body();
    json fields = checked_fields(body);
    int64_t base = 0;
    if (auto it = body.find("updated_at"); it != body.end() && !it->is_null()) {
      // A stamp the page reads back exactly, as every stamp it holds is.
      if (!whole_number(*it, base) || base < 0 || base >= kMaxSafeStamp)
        throw bad_request("版本号格式不正确");
    }
    const std::string& user = call.session().user_id;
    MemoryCharge read(call.memory());
    json saved = app.store.write([&](Db& w) {
      require_live_session(w, call.session());
      int64_t stored_at = 0;
      json current = stored_config(w, user, read, &stored_at);
      if (!current.is_null() && stored_at > base) {
        ApiError e = conflict("配置已被另一端更新，已为你刷新为最新版本，请确认后再保存。");
        e.data = json::object();
        (*e.data)["class_config"] = current;
        throw e;
      }
      std::string id = current.is_object() && current.contains("id") && current["id"].is_string()
                           ? current["id"].get<std::string>()
                           : uuid4();
      // The stamp is the next save's base, so it lies above every earlier one and above the base
      // saved from: that base again is then older than the stored version.
      int64_t stamp = std::max({now_ms(), stored_at + 1, base + 1});
      json rec = json::object();
      rec["id"] = id;
      rec["user_id"] = user;
      rec["term_start"] = fields["term_start"];
      rec["term_weeks"] = fields["term_weeks"];
      rec["periods"] = fields["periods"];
      rec["updated_at"] = stamp;
      Query(w,
            "INSERT INTO class_configs (user_id, id, json, updated_at) VALUES (?1, ?2, ?3, ?4) "
            "ON CONFLICT (user_id) DO UPDATE SET json = excluded.json, "
            "updated_at = excluded.updated_at")
          .bind(1, user)
          .bind(2, id)
          .bind(3, rec.dump())
          .bind(4, stamp)
          .run();
      return rec;
    });
    Reply r;
    r.data["class_config"] = std::move(saved);
    return r;
  });
}

}  // namespace merivane::server
