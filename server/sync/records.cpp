#include "sync/records.h"

#include <iostream>
#include <regex>

#include "app.h"
#include "sync/access.h"
#include "sync/kinds.h"
#include "util/text.h"

namespace merivane::server {
namespace {

std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

bool valid_id(const json& rec) {
  auto it = rec.find("id");
  if (it == rec.end() || !it->is_string()) return false;
  const std::string& id = it->get_ref<const std::string&>();
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool is_tombstone(const json& rec) {
  auto it = rec.find("deleted_at");
  return it != rec.end() && !it->is_null();
}

std::optional<int64_t> int_field(const json& rec, const char* key) {
  auto it = rec.find(key);
  if (it == rec.end() || !it->is_number()) return std::nullopt;
  if (it->is_number_float()) return static_cast<int64_t>(it->get<double>());
  if (it->is_number_unsigned()) return static_cast<int64_t>(it->get<uint64_t>());
  return it->get<int64_t>();
}

// Absent and null differ, as they do in the page's merge.
bool same_field(const json& a, const json& b, std::string_view key) {
  auto ia = a.find(key);
  auto ib = b.find(key);
  if (ia == a.end() || ib == b.end()) return ia == a.end() && ib == b.end();
  return *ia == *ib;
}

bool same_merge_fields(const RecordKind& kind, const json& a, const json& b) {
  for (auto f : kind.merge_fields) {
    if (!same_field(a, b, f)) return false;
  }
  return true;
}

std::optional<std::string> sub_account_of(const json& rec) {
  auto it = rec.find("sub_account_id");
  if (it == rec.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::optional<StoredRecord> load(Db& w, std::string_view kind, const std::string& id) {
  Query q(w,
          "SELECT owner_id, sub_account_id, deleted, updated_at, rev, writer_device, json "
          "FROM records WHERE kind = ?1 AND id = ?2");
  q.bind(1, kind).bind(2, id);
  if (!q.step()) return std::nullopt;
  StoredRecord r;
  r.kind = std::string(kind);
  r.id = id;
  r.owner_id = q.text(0);
  r.has_sub_account = !q.is_null(1);
  r.sub_account_id = q.text(1);
  r.deleted = q.i64(2) != 0;
  r.updated_at = q.i64(3);
  r.rev = q.i64(4);
  r.writer_device = q.text(5);
  r.json_text = q.text(6);
  return r;
}

void save(Db& w, std::string_view kind, const std::string& id, const std::string& owner,
          const json& rec, int64_t updated_at, int64_t rev, const std::string& writer,
          const std::string& text) {
  Query(w,
        "INSERT INTO records (kind, id, owner_id, sub_account_id, deleted, updated_at, rev, "
        "writer_device, json) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
        "ON CONFLICT (kind, id) DO UPDATE SET owner_id = excluded.owner_id, "
        "sub_account_id = excluded.sub_account_id, deleted = excluded.deleted, "
        "updated_at = excluded.updated_at, rev = excluded.rev, "
        "writer_device = excluded.writer_device, json = excluded.json")
      .bind(1, kind)
      .bind(2, id)
      .bind(3, owner)
      .bind(4, sub_account_of(rec))
      .bind(5, is_tombstone(rec))
      .bind(6, updated_at)
      .bind(7, rev)
      .bind(8, writer)
      .bind(9, text)
      .run();
}

void keep_history(Db& w, const StoredRecord& s, bool deleting, int64_t now) {
  Query(w,
        "INSERT INTO history (kind, record_id, owner_id, action, created_at, json) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
      .bind(1, s.kind)
      .bind(2, s.id)
      .bind(3, s.owner_id)
      .bind(4, deleting ? "delete" : "update")
      .bind(5, now)
      .bind(6, s.json_text)
      .run();
  Query(w,
        "DELETE FROM history WHERE kind = ?1 AND record_id = ?2 AND id NOT IN "
        "(SELECT id FROM history WHERE kind = ?1 AND record_id = ?2 ORDER BY id DESC LIMIT ?3)")
      .bind(1, s.kind)
      .bind(2, s.id)
      .bind(3, static_cast<int64_t>(kHistoryPerRecord))
      .run();
}

namespace {

struct PushContext {
  App& app;
  Db& w;
  const Session& s;
  int64_t watermark;
};

// One pushed record; appends the version to return (if any) to `out`.
void apply_one(PushContext& c, const RecordKind& kind, json rec, std::string& out) {
  const std::string id = rec["id"].get<std::string>();
  int64_t now = now_ms();
  auto stored = load(c.w, kind.name, id);

  if (!stored) {
    if (!can_create_record(c.w, c.s, std::string(kind.name), rec)) return;
    // The owner is whoever pushes it; a client's user_id (an imported backup, "") is not trusted.
    rec["user_id"] = c.s.user_id;
    auto pushed_at = int_field(rec, "updated_at");
    if (!pushed_at) rec["updated_at"] = now;
    int64_t updated_at = pushed_at.value_or(now);
    std::string text = dump(rec);
    save(c.w, kind.name, id, c.s.user_id, rec, updated_at, c.app.store.next_rev(), c.s.device_id,
         text);
    if (!out.empty()) out += ',';
    out += text;
    return;
  }

  if (!can_write_record(c.w, c.s, *stored, rec)) {
    std::cerr << "sync: left out " << kind.name << " " << id << " pushed by user " << c.s.user_id
              << " (held by another account)" << std::endl;
    return;
  }

  json current = json::parse(stored->json_text, nullptr, false);
  if (current.is_discarded()) current = json::object();
  bool same = same_merge_fields(kind, rec, current);
  bool unchanged = same && same_field(rec, current, "deleted_at");

  bool seen = stored->writer_device == c.s.device_id || stored->rev <= c.watermark ||
              (is_tombstone(rec) && same);
  if (unchanged || !seen) {
    // Nothing to write, or another device changed it since this one last pulled: the client
    // merges the stored version with its own and pushes the result again.
    if (!out.empty()) out += ',';
    out += stored->json_text;
    return;
  }

  keep_history(c.w, *stored, is_tombstone(rec) && !stored->deleted, now);
  std::string owner = owner_after_write(c.w, c.s, *stored, rec);
  auto uid = current.find("user_id");
  rec["user_id"] = owner != stored->owner_id ? json(owner)
                   : uid != current.end()    ? *uid
                                             : json(stored->owner_id);
  if (auto ca = current.find("created_at"); ca != current.end()) rec["created_at"] = *ca;
  // Every accepted version must carry a larger stamp than the one it replaces, or other
  // devices keep showing the old copy.
  auto pushed_at = int_field(rec, "updated_at");
  int64_t updated_at = pushed_at.value_or(0);
  if (!pushed_at || updated_at <= stored->updated_at) {
    updated_at = stored->updated_at + 1;
    rec["updated_at"] = updated_at;
  }
  std::string text = dump(rec);
  save(c.w, kind.name, id, owner, rec, updated_at, c.app.store.next_rev(), c.s.device_id, text);
  if (!out.empty()) out += ',';
  out += text;
}

}  // namespace

std::string push_records(App& app, const Session& s, const json& body) {
  // Check the whole batch before storing anything.
  size_t total = 0;
  for (const auto& kind : record_kinds()) {
    auto it = body.find(kind.wire);
    if (it == body.end() || it->is_null()) continue;
    if (!it->is_array())
      throw bad_request("同步数据格式错误：" + std::string(kind.wire) + " 必须是列表");
    total += it->size();
  }
  if (total > kMaxPushRecords) throw bad_request("单次同步最多 500 条记录");

  std::vector<std::string> out(record_kinds().size());
  app.store.write([&](Db& w) {
    int64_t watermark = 0;
    {
      Query q(w, "SELECT watermark FROM devices WHERE id = ?1");
      q.bind(1, s.device_id);
      if (q.step()) watermark = q.i64(0);
    }
    PushContext c{app, w, s, watermark};
    for (size_t k = 0; k < record_kinds().size(); ++k) {
      const auto& kind = record_kinds()[k];
      auto it = body.find(kind.wire);
      if (it == body.end() || !it->is_array()) continue;
      for (const auto& rec : *it) {
        // A record that cannot be stored is left out of the reply; the rest of the batch syncs.
        if (!rec.is_object() || !valid_id(rec)) {
          std::cerr << "sync: left out a " << kind.name << " without a valid id" << std::endl;
          continue;
        }
        if (dump(rec).size() > kMaxRecordBytes) {
          std::cerr << "sync: left out " << kind.name << " " << rec["id"].get<std::string>()
                    << " (larger than 256 KiB)" << std::endl;
          continue;
        }
        apply_one(c, kind, rec, out[k]);
      }
    }
  });

  std::string data = "{";
  for (size_t k = 0; k < record_kinds().size(); ++k) {
    if (k) data += ',';
    data += '"';
    data += record_kinds()[k].wire;
    data += "\":[";
    data += out[k];
    data += ']';
  }
  data += '}';
  return data;
}

std::string pull_records(App& app, const Session& s, const json& body) {
  int64_t since = 0;
  if (auto it = body.find("since"); it != body.end() && !it->is_null()) {
    auto given = as_int64(*it);
    if (!given) throw bad_request("同步参数无效：since 必须是数字");
    since = std::max<int64_t>(0, *given);
  }
  // Fix the instant this pull covers; every later write gets a larger revision, so reading the
  // rows up to it afterwards (on a reader) misses nothing and the next pull starts there.
  int64_t server_time = app.store.write([&](Db& w) {
    int64_t t = app.store.pull_time();
    Query(w, "UPDATE devices SET watermark = ?2 WHERE id = ?1")
        .bind(1, s.device_id)
        .bind(2, t)
        .run();
    return t;
  });

  std::vector<std::string> out(record_kinds().size());
  auto emit = [&out](std::string_view kind, std::string_view text) {
    for (size_t k = 0; k < record_kinds().size(); ++k) {
      if (record_kinds()[k].name != kind) continue;
      if (!out[k].empty()) out[k] += ',';
      out[k] += text;
      break;
    }
  };
  app.store.read([&](Db& r) {
    // The caller's own rows, except tasks and countdown days of a live workspace: those come
    // with their workspace below, whoever created them.
    {
      Query q(r,
              "SELECT kind, json FROM records r WHERE owner_id = ?1 AND rev > ?2 AND rev <= ?3 "
              "AND NOT (kind IN ('task', 'anniversary') AND sub_account_id IS NOT NULL AND "
              "EXISTS (SELECT 1 FROM workspaces w WHERE w.id = r.sub_account_id)) ORDER BY rev");
      q.bind(1, s.user_id).bind(2, since).bind(3, server_time);
      while (q.step()) emit(q.text_view(0), q.text_view(1));
    }
    // Own workspaces, and those shared with the caller. A share accepted after `since` brings
    // the whole workspace, tombstones included, so existing rows reach the new member.
    std::vector<std::pair<std::string, int64_t>> spaces;
    {
      Query q(r,
              "SELECT id, 0 FROM workspaces WHERE owner_id = ?1 UNION ALL "
              "SELECT s.workspace_id, s.activated_rev FROM shares s JOIN workspaces w "
              "ON w.id = s.workspace_id WHERE s.member_user_id = ?1 AND s.status = 'active'");
      q.bind(1, s.user_id);
      while (q.step()) spaces.emplace_back(q.text(0), q.i64(1));
    }
    for (const auto& [id, activated] : spaces) {
      Query q(r,
              "SELECT kind, json FROM records WHERE sub_account_id = ?1 AND rev > ?2 AND "
              "rev <= ?3 AND kind IN ('task', 'anniversary') ORDER BY rev");
      q.bind(1, id).bind(2, activated > since ? 0 : since).bind(3, server_time);
      while (q.step()) emit(q.text_view(0), q.text_view(1));
    }
  });

  std::string data = "{";
  for (size_t k = 0; k < record_kinds().size(); ++k) {
    data += '"';
    data += record_kinds()[k].wire;
    data += "\":[";
    data += out[k];
    data += "],";
  }
  data += "\"server_time\":" + std::to_string(server_time) + "}";
  return data;
}

}  // namespace merivane::server
