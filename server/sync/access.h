// Who may read and write a stored record. Tasks and countdown days filed under an existing
// workspace belong to that workspace: its owner and its active members read and write them,
// whoever created them. Every other record is private to the account that created it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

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
  // The fields its writer said it changed, set back ones included: a JSON list, "" for none.
  std::string touched;
};

// Kinds that follow their workspace; the others stay private even when they carry one. The page's
// list (web/core/db/shareState.ts) is held to this one by a test.
bool is_shared_kind(std::string_view kind);

enum class WorkspaceRole { Missing, Stranger, Owner, Member };
// Inside a transaction: what `user_id` is to workspace `id` ("Missing" when no such workspace).
WorkspaceRole workspace_role(Db& db, const std::string& user_id, const std::string& id);

// Inside a transaction: may `s` see `stored`?
bool can_read_record(Db& db, const Session& s, const StoredRecord& stored);
// Why a write is refused, as the push reply names it: the id is held by a record of another
// account ("other_account"), a workspace's rules forbid it ("workspace": the row's workspace
// is not the writer's to use, or not to leave), or the row's workspace was deleted, its rows
// now its owner's own ("workspace_deleted": a former member's device still held one).
enum class Refusal { OtherAccount, Workspace, WorkspaceDeleted };
const char* refusal_code(Refusal r);

// Inside a transaction: why `s` may not overwrite `stored` with `pushed`; nullopt when it may.
std::optional<Refusal> write_refusal(Db& db, const Session& s, const StoredRecord& stored,
                                     const json& pushed);
// Inside a transaction: may `s` overwrite `stored` with `pushed`?
bool can_write_record(Db& db, const Session& s, const StoredRecord& stored, const json& pushed);
// Inside a transaction: may `s` create `pushed` (a record no one holds yet)?
bool can_create_record(Db& db, const Session& s, const std::string& kind, const json& pushed);
// Inside a transaction: the owner of `stored` once `pushed` (an allowed write) replaces it. A
// workspace owner who takes a row out of the workspace takes it over.
std::string owner_after_write(Db& db, const Session& s, const StoredRecord& stored,
                              const json& pushed);

// SQL condition "row r (a records row) is visible to the user bound as ?1".
extern const char* const kVisibleToUser;
// SQL list of the workspaces the user ?1 owns or joined, in parentheses.
extern const char* const kWorkspacesOfUser;
// SQL condition narrowing rows r to candidates for the user ?1 (uses the indexes); combine it
// with kVisibleToUser.
extern const std::string kCandidateForUser;
// Its second half alone: rows others wrote in workspaces the user ?1 owns or joined, found
// through the workspace index. A query that reads rows in an order of its own reads the user's
// own rows (r.owner_id = ?1, through the owner index) and these apart, joined by UNION ALL:
// with the OR, SQLite may walk every user's rows in that order and filter them, so that what
// one account's list costs grows with what all the others hold.
extern const std::string kSharedWithUser;

}  // namespace merivane::server
