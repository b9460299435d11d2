#include "sync/access.h"

namespace merivane::server {

bool can_write_record(Db&, const Session& s, const StoredRecord& stored, const json&) {
  return stored.owner_id == s.user_id;
}

bool can_create_record(Db&, const Session&, const std::string&, const json&) { return true; }

}  // namespace merivane::server
