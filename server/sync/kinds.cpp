/*
 * Holds the fixed table of record kinds, each with its name, a second, plural name and its field
 * names, and finds an entry by exact name. The table is built on the first call and lasts until
 * the program ends, so the pointers handed out stay valid.
 */
#include "sync/kinds.h"

namespace merivane::server {

const std::array<RecordKind, 7>& record_kinds() {
  // Renaming "task" or "anniversary" here alone would turn rows of the new name private, since the
  // access rules compare against those literals.
  static const std::array<RecordKind, 7> kinds = {{
      {"task",
       "tasks",
       {"date", "content", "completed", "sort_order", "postpone_count", "recurrence", "count",
        "finished", "priority", "time", "subtasks", "tags", "sub_account_id"}},
      {"anniversary",
       "anniversaries",
       {"title", "target_date", "rules", "color", "category", "calendar", "sub_account_id"}},
      {"reminder",
       "reminders",
       {"content", "trigger_at", "recurrence", "count", "fired_count", "finished", "advance_days",
        "sub_account_id"}},
      {"note", "notes", {"title", "content", "pinned", "sub_account_id"}},
      {"class",
       "class_schedules",
       {"name", "weekday", "period", "start_time", "end_time", "location", "teacher", "color",
        "week_pattern", "sub_account_id"}},
      {"habit",
       "habits",
       {"name", "color", "icon", "schedule", "weekly_target", "archived", "sub_account_id",
        "records"}},
      {"focus", "focus_sessions", {"date", "sub_account_id", "sessions"}},
  }};
  return kinds;
}

const RecordKind* kind_by_name(std::string_view name) {
  for (const auto& k : record_kinds()) {
    if (k.name == name) return &k;
  }
  return nullptr;
}

}  // namespace merivane::server
