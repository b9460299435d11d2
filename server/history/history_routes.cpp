// Server history: the version a record had before each accepted change or deletion (filed by
// sync), listed for the records the caller can see now, and restored as an ordinary write.
#include <optional>
#include <string>

#include "app.h"
#include "auth/accounts.h"
#include "http/reply_text.h"
#include "http/stored_json.h"
#include "sync/access.h"
#include "sync/kinds.h"
#include "sync/records.h"
#include "util/text.h"

namespace merivane::server {
namespace {

constexpr int kMaxItems = 200;

// History items the caller can see now: `select` of those `which` picks.
std::string items_sql(const char* select, const char* which) {
  return std::string(select) +
         " FROM history h JOIN records r ON r.kind = h.kind AND r.id = h.record_id WHERE " +
         kCandidateForUser + " AND " + kVisibleToUser + " AND " + which;
}

// The items' ids, newest first: what the database sorts is the ids alone, never the versions.
const std::string& list_sql() {
  static const std::string sql = items_sql(
      "SELECT h.id",
      "(?2 IS NULL OR h.kind = ?2) AND (?3 IS NULL OR h.record_id = ?3) "
      "ORDER BY h.id DESC LIMIT ?4");
  return sql;
}

// One listed item, unless it is out of sight since.
const std::string& item_sql() {
  static const std::string sql = items_sql(
      "SELECT h.id, h.kind, h.record_id, h.action, h.created_at, h.json", "h.id = ?10");
  return sql;
}

std::optional<std::string> query_param(const Call& call, const char* key) {
  std::optional<std::string> v = call.query(key);
  if (!v || v->empty()) return std::nullopt;
  return v;
}

struct HistoryItem {
  std::string kind, record_id;
  json snapshot;
};

// One field of the stored record (`path` as SQLite writes it, "$.name"), when the record has it:
// picked by the database, so that only the field is read, not the whole record.
std::optional<json> stored_field(Db& w, const std::string& kind, const std::string& id,
                                 const char* path, MemoryCharge& read) {
  Query q(w, "SELECT json -> ?3 FROM records WHERE kind = ?1 AND id = ?2");
  q.bind(1, kind).bind(2, id).bind(3, path);
  if (!q.step() || q.is_null(0)) return std::nullopt;
  json value = read_stored_json(q.text_view(0), read);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace

void register_history_routes(Api& api, App& app) {
  api.route(Method::Get, "/history", Access::Bearer, [&app](Call& call) {
    auto entity = query_param(call, "entity");
    auto entity_id = query_param(call, "entity_id");
    if (entity && !kind_by_name(*entity)) throw bad_request("未知的记录类型");
    // Up to 200 items of up to 256 KiB each: listed, then written as they are read, never held
    // whole.
    RowsSection items;
    items.open = "[";
    items.sql = list_sql();
    items.row_sql = item_sql();
    items.bind = [user = call.session().user_id, entity, entity_id](Query& q) {
      q.bind(1, user).bind(2, entity).bind(3, entity_id).bind(4, kMaxItems);
    };
    items.row = [](Query& q, std::string& out) {
      out += "{\"id\":\"" + std::to_string(q.i64(0)) + "\",\"entity\":";
      append_json_string(out, q.text_view(1));
      out += ",\"entity_id\":";
      append_json_string(out, q.text_view(2));
      out += ",\"action\":";
      append_json_string(out, q.text_view(3));
      out += ",\"created_at\":" + std::to_string(q.i64(4)) + ",\"snapshot\":";
      append_json_string(out, q.text_view(5));
      out += '}';
      return true;
    };
    items.separator = ",";
    items.close = "]";
    return stored_reply(
        read_rows(app.store, call.memory(), "{\"items\":", {std::move(items)}, "}"));
  });

  api.route(Method::Post, "/history/([0-9]{1,18})/restore", Access::Bearer, kSmallBody,
            [&app](Call& call) {
    int64_t item_id = std::stoll(call.param(1));
    const Session& s = call.session();
    // The version is read before the writer is taken, so the write lock is held for the write
    // alone; a history item never changes, and the write checks it is still there.
    MemoryCharge read(call.memory());
    std::optional<HistoryItem> item = app.store.read([&](Db& r) -> std::optional<HistoryItem> {
      Query q(r, "SELECT kind, record_id, json FROM history WHERE id = ?1");
      q.bind(1, item_id);
      if (!q.step()) return std::nullopt;
      return HistoryItem{q.text(0), q.text(1), read_stored_json(q.text_view(2), read)};
    });
    if (!item) throw not_found("历史记录不存在");
    const std::string& kind = item->kind;
    const std::string& record_id = item->record_id;
    json& rec = item->snapshot;
    Reply reply;
    app.store.write([&](Db& w) {
      require_live_session(w, s);
      {
        Query q(w, "SELECT 1 FROM history WHERE id = ?1");
        q.bind(1, item_id);
        if (!q.step()) throw not_found("历史记录不存在");
      }
      auto stored = load(w, kind, record_id);
      if (!stored || !can_read_record(w, s, *stored)) throw not_found("历史记录不存在");
      if (!rec.is_object()) throw bad_request("历史快照已损坏，无法恢复");
      if (!can_write_record(w, s, *stored, rec))
        throw forbidden("无法恢复到已失去访问权限的工作空间");

      int64_t now = now_ms();
      std::string owner = owner_after_write(w, s, *stored, rec);
      keep_history(w, *stored, false, now);
      // Server-owned fields as on any accepted write; the old version comes back alive.
      std::optional<json> user_id = stored_field(w, kind, record_id, "$.user_id", read);
      std::optional<json> created_at = stored_field(w, kind, record_id, "$.created_at", read);
      if (owner != stored->owner_id)
        rec["user_id"] = owner;
      else if (user_id)
        rec["user_id"] = std::move(*user_id);
      if (created_at) rec["created_at"] = std::move(*created_at);
      if (rec.contains("deleted_at")) rec["deleted_at"] = nullptr;
      int64_t updated_at = std::max(now, next_stamp(stored->updated_at));
      rec["updated_at"] = updated_at;
      std::string text = rec.dump(-1, ' ', false, json::error_handler_t::replace);
      save(w, kind, record_id, owner, rec, updated_at, app.store.next_rev(), s.device_id, text);
      reply.data["entity"] = kind;
      reply.data["record"] = std::move(rec);
    });
    return reply;
  });
}

}  // namespace merivane::server
