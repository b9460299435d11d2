// What an account's workspace and share lists stand at, read inside the caller's transaction: the
// stamp a pull and each list reply name (a digest of everything the page's workspace and share
// lists show), and the workspaces whose tasks and countdown days the account may read.
#pragma once

#include <string>

#include "http/api.h"
#include "store/db.h"

namespace merivane::server {

// Sixteen hex digits: the same lists give the same stamp on every server and after every restart,
// and any change of them (a workspace made or deleted, a share given, answered or ended) another.
std::string workspace_lists_stamp(Db& db, const std::string& user_id);

// The ids of the workspaces whose tasks and countdown days the account may hold: its own, those
// shared with it and active, and the deleted ones whose rows it owns (they keep the deleted
// workspace's id). A device holds records of no other.
json readable_workspaces(Db& db, const std::string& user_id);

}  // namespace merivane::server
