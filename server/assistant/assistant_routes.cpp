// "/ai/parse" and "/ai/weekly-summary": answered here, counted against a monthly quota per user
// (successful calls only), or 503 when the operator switched the assistant off.
#include <map>

#include "app.h"
#include "assistant/assistant.h"
#include "http/stored_json.h"
#include "util/text.h"

namespace merivane::server {
namespace {

constexpr size_t kMaxText = 2000;

ApiError switched_off() { return ApiError{503, "AI_DISABLED", "AI 服务未配置", std::nullopt}; }

// Forms the month part of the quota key, such as 2025-03. A new month finds no row in ai_usage and
// so starts from zero without any reset.
std::string month_of(Ymd d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d", d.y, d.m);
  return buf;
}

int64_t used(Db& db, const std::string& user, const std::string& month) {
  Query q(db, "SELECT count FROM ai_usage WHERE user_id = ?1 AND month = ?2");
  q.bind(1, user).bind(2, month);
  return q.step() ? q.i64(0) : 0;
}

// Refuses up front when the month is used up, so no work is done for a refused call.
void check_quota(App& app, const std::string& user, const std::string& month) {
  // This read reserves nothing: two parallel calls may both pass it, and charge then decides
  // between them.
  int64_t n = app.store.read([&](Db& r) { return used(r, user, month); });
  if (n >= app.config.ai_monthly_quota) throw too_many("本月 AI 次数已用完");
}

// Counts one successful call; returns what is left. Re-checked here so parallel calls cannot
// overdraw the quota.
int64_t charge(App& app, const std::string& user, const std::string& month) {
  return app.store.write([&](Db& w) {
    // The count is read again in the same callback that raises it. A throw from here ends the
    // handler before it returns its reply, so the finished result is not delivered.
    int64_t n = used(w, user, month);
    if (n >= app.config.ai_monthly_quota) throw too_many("本月 AI 次数已用完");
    Query(w,
          "INSERT INTO ai_usage (user_id, month, count) VALUES (?1, ?2, 1) "
          "ON CONFLICT (user_id, month) DO UPDATE SET count = count + 1")
        .bind(1, user)
        .bind(2, month)
        .run();
    // n is the count before this call: with a quota of 30 and n = 4, 25 calls are left.
    return app.config.ai_monthly_quota - (n + 1);
  });
}

std::string day_label(Ymd d) { return std::to_string(d.m) + "月" + std::to_string(d.d) + "日"; }

// Each task counted in tasks is also counted in exactly one of done, overdue and open.
struct WeekFigures {
  int tasks = 0, done = 0, overdue = 0, open = 0;
  int checkins = 0, habits = 0;
  int64_t focus_minutes = 0;
  int focus_sessions = 0;
};

WeekFigures week_figures(App& app, MemoryAccount& memory, const std::string& user, Ymd monday,
                         Ymd today) {
  // Zero-padded YYYY-MM-DD strings sort in calendar order, so the week and overdue tests below
  // compare text and never parse a date.
  std::string from = format_ymd(monday), to = format_ymd(add_days(monday, 6));
  std::string now = format_ymd(today);
  WeekFigures f;
  app.store.read([&](Db& r) {
    Query q(r,
            "SELECT kind, json FROM records WHERE owner_id = ?1 AND deleted = 0 AND "
            "kind IN ('task', 'habit', 'focus')");
    q.bind(1, user);
    while (q.step()) {
      // One record at a time, what its values take held while it is counted.
      MemoryCharge read(memory);
      json rec = read_stored_json(q.text_view(1), read);
      // value() throws on anything but an object, so other JSON has to be skipped before the
      // fields are read.
      if (!rec.is_object()) continue;
      std::string_view kind = q.text_view(0);
      // A missing or non-string date becomes an empty string, which sorts before from, so such
      // tasks and focus records fall outside the week.
      auto date = rec.value("date", json()).is_string() ? rec["date"].get<std::string>() : "";
      if (kind == "task") {
        if (date < from || date > to) continue;
        ++f.tasks;
        bool completed = rec.value("completed", json(false)) == json(true);
        // A task due today is still open; overdue needs a day strictly before today.
        if (completed)
          ++f.done;
        else if (date < now)
          ++f.overdue;
        else
          ++f.open;
      } else if (kind == "habit") {
        // An archived habit adds neither itself nor its check-ins to the figures.
        if (rec.value("archived", json(false)) == json(true)) continue;
        ++f.habits;
        auto recs = rec.find("records");
        if (recs == rec.end() || !recs->is_object()) continue;
        // The keys are the days. An entry counts by being there; its value is not looked at.
        for (const auto& [day, v] : recs->items()) {
          if (day >= from && day <= to) ++f.checkins;
        }
      } else if (kind == "focus") {
        if (date < from || date > to) continue;
        auto sessions = rec.find("sessions");
        if (sessions == rec.end() || !sessions->is_array()) continue;
        for (const auto& s : *sessions) {
          if (!s.is_object()) continue;
          auto m = s.find("m");
          if (m == s.end() || !m->is_number()) continue;
          // A session lasts at most a day; anything else would overflow the total.
          double minutes = m->get<double>();
          // The negated form also refuses NaN, for which both comparisons are false.
          if (!(minutes >= 0 && minutes <= 24 * 60)) continue;
          // Fractions are dropped per session, not from the total: two sessions of 25.5 minutes
          // add 50.
          f.focus_minutes += static_cast<int64_t>(minutes);
          ++f.focus_sessions;
        }
      }
    }
  });
  return f;
}

std::string summary_text(const WeekFigures& f, Ymd monday) {
  std::string s = "# 本周回顾\n";
  s += "- 本周（" + day_label(monday) + "–" + day_label(add_days(monday, 6)) + "）共安排 " +
       std::to_string(f.tasks) + " 项任务，已完成 " + std::to_string(f.done) + " 项";
  // The guard avoids a division by zero. Integer division rounds down, so 2 of 3 tasks show as
  // 66%.
  if (f.tasks > 0) s += "，完成率 " + std::to_string(f.done * 100 / f.tasks) + "%";
  s += "。\n";
  s += "- 习惯打卡 " + std::to_string(f.checkins) + " 次（进行中的习惯 " +
       std::to_string(f.habits) + " 个）。\n";
  s += "- 专注 " + std::to_string(f.focus_minutes) + " 分钟，共 " +
       std::to_string(f.focus_sessions) + " 次。\n";
  s += "# 亮点与风险\n";
  if (f.done > 0) s += "- 完成了 " + std::to_string(f.done) + " 项任务，保持了推进节奏。\n";
  if (f.focus_minutes >= 60) s += "- 本周累计专注超过 1 小时，专注习惯正在形成。\n";
  if (f.overdue > 0)
    s += "- 有 " + std::to_string(f.overdue) + " 项任务已过期未完成，需要重新安排。\n";
  // This is the exact opposite of the three conditions above, so the section always has at least
  // one line.
  if (f.done == 0 && f.overdue == 0 && f.focus_minutes < 60)
    s += "- 本周记录较少，暂未发现明显的亮点或风险。\n";
  s += "# 下周建议\n";
  if (f.overdue > 0) s += "- 先处理过期任务，或把它们改到合适的日期。\n";
  if (f.open > 0) s += "- 本周还有 " + std::to_string(f.open) + " 项未完成的任务，留出时间收尾。\n";
  if (f.checkins == 0) s += "- 选一个小习惯坚持打卡，从每天几分钟开始。\n";
  if (f.focus_minutes < 60) s += "- 每天安排一段专注时间，减少打断。\n";
  s += "- 周一先列出下周最重要的三件事。";
  return s;
}

}  // namespace

// 2000 characters, each up to six bytes as a JSON escape.
constexpr size_t kParseBody = 16 * 1024;

// Both handlers keep a reference to app, so it must outlive every call they serve.
void register_assistant_routes(Api& api, App& app) {
  api.route(Method::Post, "/ai/parse", Access::Bearer, kParseBody, [&app](Call& call) {
    if (!app.config.ai_enabled) throw switched_off();
    const json& body = call.body();
    auto it = body.find("text");
    if (it == body.end() || !it->is_string()) throw bad_request("请输入要解析的内容");
    std::string text = trim(it->get<std::string>());
    if (text.empty()) throw bad_request("请输入要解析的内容");
    if (!valid_utf8(text)) throw bad_request("内容包含无效字符");
    if (utf8_length(text) > kMaxText) throw bad_request("内容最多 2000 字");
    const std::string& user = call.session().user_id;
    // One date serves the parse and both quota steps, so a call that runs past midnight on the
    // last day of a month is checked and charged in the same month.
    Ymd today = local_today();
    std::string month = month_of(today);
    check_quota(app, user, month);
    json tasks = parse_tasks(text, today);
    Reply r;
    r.data["tasks"] = std::move(tasks);
    // Charging comes last, so an exception while parsing costs the user nothing. An empty task
    // list still counts as a successful call.
    r.data["quota_remaining"] = charge(app, user, month);
    return r;
  });

  api.route(Method::Post, "/ai/weekly-summary", Access::Bearer, kSmallBody, [&app](Call& call) {
    if (!app.config.ai_enabled) throw switched_off();
    call.body();  // a malformed body is still a 400
    const std::string& user = call.session().user_id;
    Ymd today = local_today();
    std::string month = month_of(today);
    check_quota(app, user, month);
    // Steps back to the Monday of the current week: on a Wednesday weekday_monday0 gives 2, so two
    // days come off.
    Ymd monday = add_days(today, -weekday_monday0(today));
    WeekFigures figures = week_figures(app, call.memory(), user, monday, today);
    std::string summary = summary_text(figures, monday);
    Reply r;
    r.data["summary"] = std::move(summary);
    r.data["quota_remaining"] = charge(app, user, month);
    return r;
  });
}

}  // namespace merivane::server
