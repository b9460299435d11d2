// Schema migrations, applied in order at start; PRAGMA user_version counts the applied ones.
#pragma once

#include "store/db.h"

namespace merivane::server {

// Brings the database to the newest schema. Each step runs in its own transaction.
void migrate(Db& db);

}  // namespace merivane::server
