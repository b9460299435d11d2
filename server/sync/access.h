// Who may read and write a stored record. Today every record is private to its owner; shared
// workspaces widen these rules.
#pragma once

#include <string>

#include "http/api.h"
#include "store/db.h"

namespace merivane::server {

struct StoredRecord {
  std::string kind, id, owner_id;
  std::string sub_account_id;  // "" when null
  bool has_sub_account = false;
  bool deleted = false;
  int64_t updated_at = 0;
  int64_t rev = 0;
  std::string writer_device;
  std::string json_text;
};

// Inside a transaction: may `s` overwrite `stored` with `pushed`?
bool can_write_record(Db& db, const Session& s, const StoredRecord& stored, const json& pushed);
// Inside a transaction: may `s` create `pushed` (a record no one holds yet)?
bool can_create_record(Db& db, const Session& s, const std::string& kind, const json& pushed);

}  // namespace merivane::server
