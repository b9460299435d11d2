// Push of the seven record kinds (sync/pull.h answers pulls). Records are kept as the JSON text
// the client sent (key order, unknown fields and number forms preserved); only the server-owned
// fields are replaced in place, and replies splice the stored texts unchanged.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "http/api.h"
#include "sync/access.h"

namespace merivane::server {

struct App;

constexpr size_t kMaxPushRecords = 500;
constexpr size_t kMaxRecordBytes = 256 * 1024;
// The most values (objects, lists, texts, numbers, booleans, nulls, the record itself included) a
// stored record holds: what a push body of the least size the parse takes 65,536 values of holds
// around one record, so a record's fate never depends on the records it travels with.
constexpr size_t kMaxRecordValues = 65536 - 64;
constexpr size_t kHistoryPerRecord = 50;
// The largest stamp the page can hold exactly (2^53 - 1).
constexpr int64_t kMaxSafeStamp = 9007199254740991;

// The stamp of a version replacing one stamped `stored`: one more, never beyond kMaxSafeStamp.
int64_t next_stamp(int64_t stored);

// Inside a transaction: the stored row of (kind, id).
std::optional<StoredRecord> load(Db& w, std::string_view kind, const std::string& id);
// Inside a write: stores a record's text with its columns taken from `rec`, and the fields its
// writer said it changed (a JSON list, "" for none).
void save(Db& w, std::string_view kind, const std::string& id, const std::string& owner,
          const json& rec, int64_t updated_at, int64_t rev, const std::string& writer,
          const std::string& text, const std::string& touched = "");
// Inside a write: files `s` as the version before a change or deletion (newest 50 kept).
void keep_history(Db& w, const StoredRecord& s, bool deleting, int64_t now);


// Validates the batch (400 on a malformed one, nothing stored) and applies it. Returns the
// reply, its text held from `memory` as it is written; a reply that finds no room is a 503 and
// stores nothing.
Reply push_records(App& app, const Session& s, json body, MemoryAccount& memory);

}  // namespace merivane::server
