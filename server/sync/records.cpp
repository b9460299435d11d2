#include "sync/records.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <regex>
#include <unordered_map>
#include <vector>

#include "app.h"
#include "auth/accounts.h"
#include "http/stored_json.h"
#include "http/reply_text.h"
#include "sync/access.h"
#include "sync/kinds.h"
#include "util/pause_point.h"
#include "util/text.h"

namespace merivane::server {
namespace {

// Serialises `j` as json::dump does, into a string reserved for `expected` bytes, so a record's
// text is written without growing its buffer step by step.
std::string dump(const json& j, size_t expected = 0) {
  std::string text;
  text.reserve(expected);
  nlohmann::detail::serializer<json> out(nlohmann::detail::output_adapter<char>(text), ' ',
                                         json::error_handler_t::replace);
  out.dump(j, false, false, 0);
  return text;
}

// The length of dump(j), counted without writing it.
size_t dumped_size(const json& j) {
  struct Count : nlohmann::detail::output_adapter_protocol<char> {
    size_t n = 0;
    void write_character(char) override { ++n; }
    void write_characters(const char*, size_t length) override { n += length; }
  };
  auto count = std::make_shared<Count>();
  nlohmann::detail::serializer<json>(count, ' ', json::error_handler_t::replace)
      .dump(j, false, false, 0);
  return count->n;
}

// Whether `j` holds more than `most` values, itself included; counted no further than that.
bool holds_more_values(const json& j, size_t most) {
  size_t seen = 0;
  std::vector<const json*> waiting{&j};
  while (!waiting.empty()) {
    const json* at = waiting.back();
    waiting.pop_back();
    if (++seen > most) return true;
    if (at->is_structured()) {
      for (const auto& item : *at) waiting.push_back(&item);
    }
  }
  return false;
}

// Room for the fields the server sets in place (owner id, stamps) beside the pushed text.
constexpr size_t kServerFieldsRoom = 128;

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

// A JSON number the page reads back exactly: an integer within JavaScript's safe range.
std::optional<int64_t> safe_integer(const json& v) {
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (!(std::fabs(d) <= static_cast<double>(kMaxSafeStamp)) || std::floor(d) != d)
      return std::nullopt;
    return static_cast<int64_t>(d);
  }
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(kMaxSafeStamp)) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (v.is_number_integer()) {
    int64_t i = v.get<int64_t>();
    if (i > kMaxSafeStamp || i < -kMaxSafeStamp) return std::nullopt;
    return i;
  }
  return std::nullopt;
}

std::optional<int64_t> int_field(const json& rec, const char* key) {
  auto it = rec.find(key);
  if (it == rec.end()) return std::nullopt;
  return safe_integer(*it);
}

// The stamps every device orders versions by: absent or null, or an integer the page holds
// exactly. Anything else would wrap in the column or lose digits on the devices.
const char* bad_stamp(const json& rec) {
  for (const char* key : {"updated_at", "created_at", "deleted_at"}) {
    auto it = rec.find(key);
    if (it != rec.end() && !it->is_null() && !safe_integer(*it)) return key;
  }
  return nullptr;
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

int64_t next_stamp(int64_t stored) { return stored >= kMaxSafeStamp ? kMaxSafeStamp : stored + 1; }

std::optional<StoredRecord> load(Db& w, std::string_view kind, const std::string& id) {
  Query q(w,
          "SELECT owner_id, sub_account_id, deleted, updated_at, rev, writer_device, json, "
          "touched FROM records WHERE kind = ?1 AND id = ?2");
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
  r.touched = q.is_null(7) ? "" : q.text(7);
  return r;
}

void save(Db& w, std::string_view kind, const std::string& id, const std::string& owner,
          const json& rec, int64_t updated_at, int64_t rev, const std::string& writer,
          const std::string& text, const std::string& touched) {
  Query(w,
        "INSERT INTO records (kind, id, owner_id, sub_account_id, deleted, updated_at, rev, "
        "writer_device, json, touched) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
        "ON CONFLICT (kind, id) DO UPDATE SET owner_id = excluded.owner_id, "
        "sub_account_id = excluded.sub_account_id, deleted = excluded.deleted, "
        "updated_at = excluded.updated_at, rev = excluded.rev, "
        "writer_device = excluded.writer_device, json = excluded.json, "
        "touched = excluded.touched")
      .bind(1, kind)
      .bind(2, id)
      .bind(3, owner)
      .bind(4, sub_account_of(rec))
      .bind(5, is_tombstone(rec))
      .bind(6, updated_at)
      .bind(7, rev)
      .bind(8, writer)
      .bind(9, text)
      .bind(10, touched.empty() ? std::optional<std::string>() : touched)
      .run();
}

void keep_history(Db& w, const StoredRecord& s, bool deleting, int64_t now) {
  Query(w,
        "INSERT INTO history (kind, record_id, owner_id, action, created_at, json, touched, "
        "writer_device) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
      .bind(1, s.kind)
      .bind(2, s.id)
      .bind(3, s.owner_id)
      .bind(4, deleting ? "delete" : "update")
      .bind(5, now)
      .bind(6, s.json_text)
      .bind(7, s.touched.empty() ? std::optional<std::string>() : s.touched)
      .bind(8, s.writer_device)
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
  // The request's memory, and the reply's text, written as the records are: the list of the
  // kind under way is open.
  MemoryAccount& memory;
  ReplyText& data;
  bool listed = false;  // whether that list holds a version yet
};

// The stored version a pushed copy derives from, as the pusher names it in "bases": that
// version's `updated_at` (every stored version carries a larger one than the version it
// replaced, so the stamp names it), 0 for a copy that never came from the server. nullopt when
// the pusher names none: it is judged by the older rule of who wrote last and what it pulled.
using BaseOf = std::optional<int64_t>;

void append(std::string& list, const std::string& item) {
  if (!list.empty()) list += ',';
  list += item;
}

// What the reply says about one list beside the versions returned (written to the reply's text
// as they are), for a pusher that names bases: `yours`, `changed` and `left_out` (comma-joined
// `"id":…` members).
struct ListReply {
  std::string yours;
  std::string changed;
  std::string left_out;
};

// `"id":"code"` in `left_out`: the record is not stored, and why, so the pusher can tell the user
// (an id another account holds reads differently from a workspace's refusal). Ids are checked to
// need no escaping.
void tell_left_out(const std::string& id, const char* code, ListReply& reply) {
  append(reply.left_out, "\"" + id + "\":\"" + code + "\"");
}

// Files the newest version of the record this device got stored: by the stamp the device gave
// it (`pushed_at`) and the one the server stored it with (`stored_at`).
void remember_write(PushContext& c, const RecordKind& kind, const std::string& id,
                    int64_t pushed_at, int64_t stored_at) {
  Query(c.w,
        "INSERT INTO device_writes (kind, record_id, device_id, pushed_at, stored_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT (kind, record_id, device_id) DO UPDATE SET "
        "pushed_at = excluded.pushed_at, stored_at = excluded.stored_at")
      .bind(1, kind.name)
      .bind(2, id)
      .bind(3, c.s.device_id)
      .bind(4, pushed_at)
      .bind(5, stored_at)
      .run();
}

struct OwnWrite {
  int64_t pushed_at;
  int64_t stored_at;  // 0: filed before the server kept it
};

std::optional<OwnWrite> own_write(PushContext& c, const RecordKind& kind, const std::string& id) {
  Query q(c.w,
          "SELECT pushed_at, stored_at FROM device_writes WHERE kind = ?1 AND record_id = ?2 AND "
          "device_id = ?3");
  q.bind(1, kind.name).bind(2, id).bind(3, c.s.device_id);
  if (!q.step()) return std::nullopt;
  return OwnWrite{q.i64(0), q.i64(1)};
}

// `"id":stamp` in `yours`: the newest version of the record this device pushed that was stored;
// its edits up to that version are in the returned one, whatever came after. Ids are checked to
// need no escaping.
void tell_own_write(const std::string& id, int64_t pushed_at, std::string& yours) {
  if (!yours.empty()) yours += ',';
  yours += '"';
  yours += id;
  yours += "\":";
  yours += std::to_string(pushed_at);
}

// Stored JSON text as read for a decision: what its values take (a record of 256 KiB of small
// values is some six MiB read) is held from the request's memory for as long as it lives.
struct Read {
  json value;
  std::unique_ptr<MemoryCharge> charge;
};

Read read_stored(const PushContext& c, std::string_view text) {
  Read out{json(), std::make_unique<MemoryCharge>(c.memory)};
  out.value = read_stored_json(text, *out.charge);
  return out;
}

// One stored version as the record's history holds it.
struct Version {
  json record;
  json touched;  // the fields its writer said it changed, set back ones included
  std::unique_ptr<MemoryCharge> charge;  // of the record and its fields read
};

Version version_of(const PushContext& c, std::string_view text, std::string_view touched) {
  Read record = read_stored(c, text);
  json fields = touched.empty() ? json::array() : read_stored_json(touched, *record.charge);
  return {std::move(record.value), std::move(fields), std::move(record.charge)};
}

bool lists(const json& touched, std::string_view field) {
  if (!touched.is_array()) return false;
  for (const auto& f : touched) {
    if (f.is_string() && f.get_ref<const std::string&>() == field) return true;
  }
  return false;
}

// Listed beside the merge fields where a record was deleted or brought back on the way.
constexpr std::string_view kDeletion = "deleted_at";

// The merge fields that changed from the stored version stamped `from` to the current one,
// step by step through the versions history holds, so a field changed and set back is listed,
// as is one a writer said it changed and set back; `deleted_at` too where the record was
// deleted or brought back on the way. Every merge field when history no longer holds that
// version (or never did: `from` 0).
std::vector<std::string_view> changed_since(PushContext& c, const RecordKind& kind,
                                            const StoredRecord& stored, int64_t from) {
  if (from == 0) return kind.merge_fields;
  std::vector<std::string_view> fields = kind.merge_fields;
  fields.push_back(kDeletion);
  // Read oldest first, one version at a time beside the one before it: a record's history holds
  // up to 50 versions of up to 256 KiB, each some ten times that parsed.
  std::vector<bool> changed(fields.size(), false);
  bool started = false;
  std::optional<Version> before;
  auto visit = [&](Version v) {
    const bool stamped_from = v.record.is_object() && int_field(v.record, "updated_at") == from;
    // The newest version with that stamp; at the ceiling, where versions share it, the oldest,
    // so that no change made after the pusher's version goes untold.
    if (stamped_from && !(started && from == kMaxSafeStamp)) {
      started = true;
      std::fill(changed.begin(), changed.end(), false);
    } else if (started) {
      const json& a = before->record;
      for (size_t f = 0; f < fields.size(); ++f) {
        if (changed[f]) continue;
        changed[f] = !a.is_object() || !v.record.is_object() || lists(v.touched, fields[f]) ||
                     (fields[f] == kDeletion ? is_tombstone(a) != is_tombstone(v.record)
                                             : !same_field(a, v.record, fields[f]));
      }
    }
    before = std::move(v);
  };
  {
    Query q(c.w,
            "SELECT json, COALESCE(touched, '') FROM history WHERE kind = ?1 AND record_id = ?2 "
            "ORDER BY id");
    q.bind(1, kind.name).bind(2, stored.id);
    while (q.step()) visit(version_of(c, q.text_view(0), q.text_view(1)));
  }
  visit(version_of(c, stored.json_text, stored.touched));
  if (!started) return kind.merge_fields;
  std::vector<std::string_view> out;
  for (size_t f = 0; f < fields.size(); ++f) {
    if (changed[f]) out.push_back(fields[f]);
  }
  return out;
}

// The merge fields (and `deleted_at`) of `said`, what a pusher says it changed since its base,
// set back ones included, as a JSON list in the kind's order; "" for none.
std::string touched_text(const RecordKind& kind, const json* said) {
  if (!said) return "";
  json out = json::array();
  for (auto field : kind.merge_fields) {
    if (lists(*said, field)) out.push_back(field);
  }
  if (lists(*said, kDeletion)) out.push_back(kDeletion);
  return out.empty() ? "" : out.dump();
}

// For a version returned to merge with: `"id":{"since":stamp,"fields":[…]}`, the merge fields
// other devices changed after the version the pusher merges from. That is its own newest
// stored version where the server stored it after the named base (`since` is then the stamp
// the device gave it, as in `yours`), else the base itself (`since` is the base).
void tell_changes(PushContext& c, const RecordKind& kind, const StoredRecord& stored, int64_t base,
                  std::string& changed) {
  int64_t from = base;
  int64_t since = base;
  if (auto own = own_write(c, kind, stored.id); own && own->stored_at > base) {
    from = own->stored_at;
    since = own->pushed_at;
  }
  json fields = json::array();
  for (auto f : changed_since(c, kind, stored, from)) fields.push_back(f);
  append(changed, json(stored.id).dump() + ":{\"since\":" + std::to_string(since) +
                      ",\"fields\":" + fields.dump() + "}");
}

// Whether `field` (a merge field, or `deleted_at` for the record's life) holds the same in both.
bool holds_same(const json& a, const json& b, std::string_view field) {
  return field == kDeletion ? is_tombstone(a) == is_tombstone(b) : same_field(a, b, field);
}

// The fields (and `deleted_at`) a pusher says it set whose value the stored version already
// holds: a JSON list in the kind's order, empty for none.
json agreed_touches(const RecordKind& kind, const json* said, const json& pushed,
                    const json& stored) {
  json out = json::array();
  if (!said) return out;
  std::vector<std::string_view> fields = kind.merge_fields;
  fields.push_back(kDeletion);
  for (auto field : fields) {
    if (lists(*said, field) && holds_same(pushed, stored, field)) out.push_back(field);
  }
  return out;
}

// Whether the pusher set any field (or the life) to something the stored version does not hold.
bool set_elsewhere(const RecordKind& kind, const json* said, const json& pushed,
                   const json& stored) {
  if (!said) return false;
  std::vector<std::string_view> fields = kind.merge_fields;
  fields.push_back(kDeletion);
  for (auto field : fields) {
    if (lists(*said, field) && !holds_same(pushed, stored, field)) return true;
  }
  return false;
}

// Whether the server already stored this device's version stamped `pushed_at` of the record, or
// a newer one: a late or repeated request whose decisions are in.
bool already_stored(PushContext& c, const RecordKind& kind, const std::string& id,
                    int64_t pushed_at) {
  auto own = own_write(c, kind, id);
  return own && own->pushed_at >= pushed_at;
}

// One stored version, with who wrote it.
struct Written {
  Version version;
  std::string writer;  // "" where history filed it before it kept writers
};

// Of `agreed`, the fields whose decision by this pusher the server does not hold yet. It holds
// it where a version this device wrote after the pusher's base (`base`, the stamp of the version
// its edits started from) set the field (named it, or changed its value) and every version since
// holds the pushed value: a push retried after its reply was lost, or a late copy, leaves no
// second trace of a decision already in. A version of this device at or before that base does
// not count: the pusher went on from it, so an equal value set since is a new decision of its
// own, and with another device's version between (the same decision of that device, a trace) it
// leaves a trace a device unaware of it meets. An equal decision of another device, a second or
// a third, leaves its own. A device re-pushing its merge names only what differs from the
// version it merged onto, so it raises none.
json untold(PushContext& c, const RecordKind& kind, const StoredRecord& stored, const json& agreed,
            const json& pushed, int64_t base) {
  // Each field's walk, newest version first, ends where the field is found held or where a
  // version breaks its run. Versions are read one at a time beside the next older one.
  enum class Walk { On, Held, Untold };
  std::vector<Walk> walks(agreed.size(), Walk::On);
  auto step = [&](const Written& v, const Written* older) {
    bool on = false;
    for (size_t f = 0; f < agreed.size(); ++f) {
      if (walks[f] != Walk::On) continue;
      const std::string& field = agreed[f].get_ref<const std::string&>();
      const json& rec = v.version.record;
      if (!rec.is_object() || !holds_same(rec, pushed, field) ||
          int_field(rec, "updated_at").value_or(0) <= base) {
        walks[f] = Walk::Untold;
        continue;
      }
      const bool set_here =
          lists(v.version.touched, field) || (older && older->version.record.is_object() &&
                                              !holds_same(older->version.record, pushed, field));
      if (v.writer == c.s.device_id && set_here) {
        walks[f] = Walk::Held;
        continue;
      }
      on = true;
    }
    return on;
  };
  Written newer{version_of(c, stored.json_text, stored.touched), stored.writer_device};
  bool on = true;
  {
    Query q(c.w,
            "SELECT json, COALESCE(touched, ''), COALESCE(writer_device, '') FROM history "
            "WHERE kind = ?1 AND record_id = ?2 ORDER BY id DESC");
    q.bind(1, kind.name).bind(2, stored.id);
    while (on && q.step()) {
      Written older{version_of(c, q.text_view(0), q.text_view(1)), q.text(2)};
      on = step(newer, &older);
      newer = std::move(older);
    }
  }
  if (on) step(newer, nullptr);
  json out = json::array();
  for (size_t f = 0; f < agreed.size(); ++f) {
    if (walks[f] != Walk::Held) out.push_back(agreed[f]);
  }
  return out;
}

// Stores the stored version again, unchanged but for a new stamp, as set by this push in the
// fields `touched` names (those it set to the values held): a later push based on the version
// before meets those decisions, as it would a change of value. Returns the version stored.
// The stamp is above the pushed one too: the pusher holds its own version, with its own content,
// under that stamp, and a push based on that version must not name this one.
StoredRecord keep_trace(PushContext& c, const RecordKind& kind, const StoredRecord& stored,
                        const std::string& touched, int64_t pushed_stamp, int64_t now) {
  keep_history(c.w, stored, false, now);
  Read read = read_stored(c, stored.json_text);
  json& rec = read.value;
  if (!rec.is_object()) rec = json::object();
  int64_t updated_at = next_stamp(std::max(pushed_stamp, stored.updated_at));
  rec["updated_at"] = updated_at;
  StoredRecord trace = stored;
  trace.updated_at = updated_at;
  trace.json_text = dump(rec, stored.json_text.size() + kServerFieldsRoom);
  trace.touched = touched;
  trace.rev = c.app.store.next_rev();
  trace.writer_device = c.s.device_id;
  save(c.w, kind.name, stored.id, stored.owner_id, rec, updated_at, trace.rev, c.s.device_id,
       trace.json_text, touched);
  return trace;
}

// One pushed record; adds the version to return (if any) to `reply`, and for a pusher that
// names bases, what it needs to merge with it.
void apply_one(PushContext& c, const RecordKind& kind, json&& rec, size_t pushed_size, BaseOf base,
               const json* said, ListReply& reply) {
  const std::string id = rec["id"].get<std::string>();
  int64_t now = now_ms();
  auto stored = load(c.w, kind.name, id);
  // The stamp as the device gave it, before the server moves it: the device knows its versions
  // by it.
  const int64_t pushed_stamp = int_field(rec, "updated_at").value_or(0);
  auto emit = [&](const std::string& text, std::optional<int64_t> stored_at) {
    if (c.listed) c.data += ',';
    c.listed = true;
    c.data += text;
    if (!base) return;
    if (stored_at) {
      remember_write(c, kind, id, pushed_stamp, *stored_at);
      tell_own_write(id, pushed_stamp, reply.yours);
    } else if (auto own = own_write(c, kind, id)) {
      tell_own_write(id, own->pushed_at, reply.yours);
    }
  };

  if (!stored) {
    if (!can_create_record(c.w, c.s, std::string(kind.name), rec)) {
      tell_left_out(id, refusal_code(Refusal::Workspace), reply);
      return;
    }
    // The owner is whoever pushes it; a client's user_id (an imported backup, "") is not trusted.
    rec["user_id"] = c.s.user_id;
    auto pushed_at = int_field(rec, "updated_at");
    if (!pushed_at) rec["updated_at"] = now;
    int64_t updated_at = pushed_at.value_or(now);
    std::string text = dump(rec, pushed_size + kServerFieldsRoom);
    save(c.w, kind.name, id, c.s.user_id, rec, updated_at, c.app.store.next_rev(), c.s.device_id,
         text);
    emit(text, updated_at);
    return;
  }

  if (auto refusal = write_refusal(c.w, c.s, *stored, rec)) {
    std::cerr << "sync: left out " << kind.name << " " << id << " pushed by user " << c.s.user_id
              << (*refusal == Refusal::OtherAccount ? " (held by another account)"
                  : *refusal == Refusal::WorkspaceDeleted
                      ? " (its workspace was deleted)"
                      : " (not the user's to write in its workspace)")
              << std::endl;
    tell_left_out(id, refusal_code(*refusal), reply);
    return;
  }

  Read stored_read = read_stored(c, stored->json_text);
  json& current = stored_read.value;
  if (current.is_discarded()) current = json::object();
  bool same = same_merge_fields(kind, rec, current);
  // A field changed and set back is a change too: other devices' later merges must hear of it.
  const std::string touched = base ? touched_text(kind, said) : "";
  bool same_deletion = same && same_field(rec, current, "deleted_at");
  // A repeat of a deletion already stored has nothing to write, whatever it says it touched.
  bool unchanged = same_deletion && (touched.empty() || stored->deleted);

  // With a base the pusher says which version it edited: only an edit of the stored one may
  // replace it, a deletion too. A late or repeated request, or a copy made before another
  // device's change, gets the stored version back to merge with: so an old deletion never
  // undoes a restore that left every field as it was.
  // At the ceiling every later version keeps the stored stamp, so a base there may name any of
  // them: such a push is judged as one without a base, by what the device wrote or pulled.
  bool by_base = base && !(*base == kMaxSafeStamp && stored->updated_at == kMaxSafeStamp);
  bool seen = by_base ? *base == stored->updated_at
                      : stored->writer_device == c.s.device_id || stored->rev <= c.watermark ||
                            (is_tombstone(rec) && same);
  if (!unchanged && !seen && by_base) {
    // Based on an older version: what the push set that the stored version already holds
    // leaves its trace in a new version, else the pusher's merge finds nothing of its own in
    // it and drops it, and a device still on the stored version overwrites it unasked.
    json agreed = already_stored(c, kind, id, pushed_stamp)
                      ? json::array()
                      : agreed_touches(kind, said, rec, current);
    if (!agreed.empty()) agreed = untold(c, kind, *stored, agreed, rec, *base);
    if (!agreed.empty()) {
      StoredRecord trace = keep_trace(c, kind, *stored, agreed.dump(), pushed_stamp, now);
      if (set_elsewhere(kind, said, rec, current)) {
        emit(trace.json_text, std::nullopt);
        tell_changes(c, kind, trace, *base, reply.changed);
      } else {
        // Everything the push set is in it: the device's version is stored, as it would be
        // had it been based on the stored one.
        emit(trace.json_text, trace.updated_at);
      }
      return;
    }
  }
  if (unchanged || !seen) {
    // Nothing to write, or another device changed it since this one last pulled: the client
    // merges the stored version with its own and pushes the result again. The stored value of
    // a field may equal the base's after other devices changed it and back; the pusher learns
    // which fields changed, or it would take its own value over theirs without a word.
    emit(stored->json_text, std::nullopt);
    if (base && !seen && !unchanged) tell_changes(c, kind, *stored, *base, reply.changed);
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
    updated_at = next_stamp(stored->updated_at);
    rec["updated_at"] = updated_at;
  }
  std::string text = dump(rec, pushed_size + kServerFieldsRoom);
  save(c.w, kind.name, id, owner, rec, updated_at, c.app.store.next_rev(), c.s.device_id, text,
       touched);
  emit(text, updated_at);
}

}  // namespace

namespace {

// Of `named` (the pusher's object of members by record id, or null), the members named by the
// records of `list`, found in one pass: looking each record up in it would take time growing with
// the records times its names.
std::unordered_map<std::string, const json*> members_of(const json* named, const json& list) {
  std::unordered_map<std::string, const json*> out;
  if (!named) return out;
  for (const auto& rec : list) {
    if (!rec.is_object()) continue;
    if (auto id = rec.find("id"); id != rec.end() && id->is_string())
      out.emplace(id->get_ref<const std::string&>(), nullptr);
  }
  for (const auto& [id, member] : named->items()) {
    if (auto it = out.find(id); it != out.end() && !it->second) it->second = &member;
  }
  return out;
}

const json* member(const std::unordered_map<std::string, const json*>& members,
                   const std::string& id) {
  auto it = members.find(id);
  return it == members.end() ? nullptr : it->second;
}

// The pushed records of list `k`, applied in order; their versions go to the reply's text.
void push_list(PushContext& c, size_t k, json& body, const json* bases, const json* touched,
               ListReply& reply) {
  const auto& kind = record_kinds()[k];
  auto it = body.find(kind.wire);
  if (it == body.end() || !it->is_array()) return;
  auto by_wire = [&](const json* named) -> const json* {
    if (!named) return nullptr;
    auto found = named->find(kind.wire);
    return found == named->end() ? nullptr : &*found;
  };
  const auto kind_bases = members_of(by_wire(bases), *it);
  const auto kind_touched = members_of(by_wire(touched), *it);
  for (auto& rec : *it) {
    // A record that cannot be stored is left out of the reply; the rest of the batch syncs.
    if (!rec.is_object() || !valid_id(rec)) {
      std::cerr << "sync: left out a " << kind.name << " without a valid id" << std::endl;
      continue;
    }
    // Checked in any body: one large enough for the parse to take more values would otherwise
    // store a record that the same body holding it alone could not bring.
    if (holds_more_values(rec, kMaxRecordValues)) {
      std::cerr << "sync: left out " << kind.name << " " << rec["id"].get<std::string>()
                << " (more than " << kMaxRecordValues << " values)" << std::endl;
      tell_left_out(rec["id"].get<std::string>(), "too_many_values", reply);
      continue;
    }
    const size_t pushed_size = dumped_size(rec);
    if (pushed_size > kMaxRecordBytes) {
      std::cerr << "sync: left out " << kind.name << " " << rec["id"].get<std::string>()
                << " (larger than 256 KiB)" << std::endl;
      tell_left_out(rec["id"].get<std::string>(), "too_large", reply);
      continue;
    }
    if (const char* key = bad_stamp(rec)) {
      std::cerr << "sync: left out " << kind.name << " " << rec["id"].get<std::string>() << " ("
                << key << " is not a whole number of milliseconds)" << std::endl;
      tell_left_out(rec["id"].get<std::string>(), "bad_stamp", reply);
      continue;
    }
    const std::string& id = rec["id"].get_ref<const std::string&>();
    BaseOf base;
    if (const json* b = member(kind_bases, id)) base = safe_integer(*b);
    const json* said = member(kind_touched, id);
    apply_one(c, kind, std::move(rec), pushed_size, base, said, reply);
  }
}

}  // namespace

Reply push_records(App& app, const Session& s, json body, MemoryAccount& memory) {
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
  const json* bases = nullptr;
  if (auto it = body.find("bases"); it != body.end() && !it->is_null()) {
    if (!it->is_object()) throw bad_request("同步数据格式错误：bases 必须是对象");
    for (const auto& [wire, ids] : it->items()) {
      if (!ids.is_object()) throw bad_request("同步数据格式错误：bases." + wire + " 必须是对象");
      for (const auto& [id, at] : ids.items()) {
        if (!safe_integer(at)) throw bad_request("同步数据格式错误：bases 的版本必须是整数");
      }
    }
    bases = &*it;
  }
  // Beside the bases: per list and record id, the fields the pushed copy changed since its base,
  // also those set back to the base's value.
  const json* touched = nullptr;
  if (auto it = body.find("touched"); it != body.end() && !it->is_null()) {
    if (!it->is_object()) throw bad_request("同步数据格式错误：touched 必须是对象");
    for (const auto& [wire, ids] : it->items()) {
      if (!ids.is_object()) throw bad_request("同步数据格式错误：touched." + wire + " 必须是对象");
      for (const auto& [id, fields] : ids.items()) {
        if (!fields.is_array()) throw bad_request("同步数据格式错误：touched 的字段必须是列表");
      }
    }
    touched = &*it;
  }

  std::vector<ListReply> out(record_kinds().size());
  // The versions stored are the pushed ones with the server's fields set; those returned
  // instead (a version the push did not take, up to 256 KiB each) grow the reply beyond its body.
  ReplyText data(memory);
  pause_at("push");
  app.store.write([&](Db& w) {
    require_live_session(w, s);
    int64_t watermark = 0;
    {
      Query q(w, "SELECT watermark FROM devices WHERE id = ?1");
      q.bind(1, s.device_id);
      if (q.step()) watermark = q.i64(0);
    }
    PushContext c{app, w, s, watermark, memory, data};
    data += '{';
    for (size_t k = 0; k < record_kinds().size(); ++k) {
      const auto& kind = record_kinds()[k];
      if (k) data += ',';
      data += '"';
      data += kind.wire;
      data += "\":[";
      c.listed = false;
      push_list(c, k, body, bases, touched, out[k]);
      data += ']';
    }
  });
  if (bases) {
    auto section = [&](const char* name, std::string ListReply::*part) {
      data += ",\"";
      data += name;
      data += "\":{";
      for (size_t k = 0; k < record_kinds().size(); ++k) {
        if (k) data += ',';
        data += '"';
        data += record_kinds()[k].wire;
        data += "\":{";
        data += out[k].*part;
        data += '}';
      }
      data += '}';
    };
    section("yours", &ListReply::yours);
    section("changed", &ListReply::changed);
    section("left_out", &ListReply::left_out);
  }
  data += '}';
  return data.reply();
}

}  // namespace merivane::server
