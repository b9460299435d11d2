/*
 * Decides who may read, create and overwrite records, once as functions for a single row and once
 * as SQL fragments for queries over many. A row of a shared kind whose sub_account_id names an
 * existing workspace is judged by the user's role there, any other row by its owner_id. The write
 * check builds on the read check, then looks at where the pushed record would be filed. The two
 * forms state the same rule separately, so a change to one must be made in the other.
 */
#include "sync/access.h"

#include <optional>

namespace merivane::server {
namespace {

// A missing, null or non-string field gives nullopt, so a push that leaves the field out counts as
// taking the row out of its workspace.
std::optional<std::string> sub_account(const json& rec) {
  auto it = rec.find("sub_account_id");
  if (it == rec.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool can_use(WorkspaceRole r) { return r == WorkspaceRole::Owner || r == WorkspaceRole::Member; }

// The live workspace a stored row belongs to, if any.
std::optional<std::string> workspace_of(Db& db, const StoredRecord& r) {
  if (!is_shared_kind(r.kind) || !r.has_sub_account) return std::nullopt;
  Query q(db, "SELECT 1 FROM workspaces WHERE id = ?1");
  q.bind(1, r.sub_account_id);
  if (!q.step()) return std::nullopt;
  return r.sub_account_id;
}

// A task or countdown day may only be filed under a workspace the writer can use; an id that
// names no workspace is a plain label.
bool target_allowed(Db& db, const Session& s, std::string_view kind, const json& pushed) {
  if (!is_shared_kind(kind)) return true;
  auto target = sub_account(pushed);
  if (!target) return true;
  WorkspaceRole role = workspace_role(db, s.user_id, *target);
  return role == WorkspaceRole::Missing || can_use(role);
}

}  // namespace

// Mirrors can_read_record, with the shared kinds spelled out again as in is_shared_kind. The
// creator gets no exception: a task user 2 filed in user 1's workspace is hidden from user 2 once
// that share is no longer active.
const char* const kVisibleToUser =
    "(CASE WHEN r.kind IN ('task', 'anniversary') AND r.sub_account_id IS NOT NULL AND "
    "EXISTS (SELECT 1 FROM workspaces vw WHERE vw.id = r.sub_account_id) "
    "THEN EXISTS (SELECT 1 FROM workspaces vw WHERE vw.id = r.sub_account_id AND "
    "(vw.owner_id = ?1 OR EXISTS (SELECT 1 FROM shares vs WHERE vs.workspace_id = vw.id AND "
    "vs.member_user_id = ?1 AND vs.status = 'active'))) "
    "ELSE r.owner_id = ?1 END)";

const char* const kWorkspacesOfUser =
    "(SELECT id FROM workspaces WHERE owner_id = ?1 "
    "UNION SELECT workspace_id FROM shares WHERE member_user_id = ?1 AND status = 'active')";

// Wider than what may be seen: it also lets through another user's note that carries a workspace
// id, which kVisibleToUser then drops.
const std::string kCandidateForUser =
    std::string("(r.owner_id = ?1 OR r.sub_account_id IN ") + kWorkspacesOfUser + ")";

const std::string kSharedWithUser =
    std::string("r.owner_id <> ?1 AND r.sub_account_id IN ") + kWorkspacesOfUser;

bool is_shared_kind(std::string_view kind) { return kind == "task" || kind == "anniversary"; }

WorkspaceRole workspace_role(Db& db, const std::string& user_id, const std::string& id) {
  Query q(db, "SELECT owner_id FROM workspaces WHERE id = ?1");
  q.bind(1, id);
  if (!q.step()) return WorkspaceRole::Missing;
  if (q.text(0) == user_id) return WorkspaceRole::Owner;
  Query m(db,
          "SELECT 1 FROM shares WHERE workspace_id = ?1 AND member_user_id = ?2 AND "
          "status = 'active'");
  m.bind(1, id).bind(2, user_id);
  return m.step() ? WorkspaceRole::Member : WorkspaceRole::Stranger;
}

bool can_read_record(Db& db, const Session& s, const StoredRecord& stored) {
  if (auto ws = workspace_of(db, stored)) return can_use(workspace_role(db, s.user_id, *ws));
  return stored.owner_id == s.user_id;
}

const char* refusal_code(Refusal r) {
  switch (r) {
    case Refusal::OtherAccount:
      return "other_account";
    case Refusal::WorkspaceDeleted:
      return "workspace_deleted";
    case Refusal::Workspace:
      break;
  }
  return "workspace";
}

std::optional<Refusal> write_refusal(Db& db, const Session& s, const StoredRecord& stored,
                                     const json& pushed) {
  auto ws = workspace_of(db, stored);
  if (!can_read_record(db, s, stored)) {
    if (ws) return Refusal::Workspace;
    // A shared kind filed under a workspace that is gone: deleted, its rows became its owner's.
    if (is_shared_kind(stored.kind) && stored.has_sub_account) return Refusal::WorkspaceDeleted;
    return Refusal::OtherAccount;
  }
  if (!target_allowed(db, s, stored.kind, pushed)) return Refusal::Workspace;
  // Only the workspace's owner may take a row out of it: members would otherwise carry the
  // owner's shared rows into their private space.
  if (ws) {
    // A member of A who owns B passes target_allowed when pushing B, yet is refused here, because
    // only A's owner may move the row.
    auto target = sub_account(pushed);
    if ((!target || *target != *ws) && workspace_role(db, s.user_id, *ws) != WorkspaceRole::Owner)
      return Refusal::Workspace;
  }
  return std::nullopt;
}

bool can_write_record(Db& db, const Session& s, const StoredRecord& stored, const json& pushed) {
  return !write_refusal(db, s, stored, pushed);
}

bool can_create_record(Db& db, const Session& s, const std::string& kind, const json& pushed) {
  return target_allowed(db, s, kind, pushed);
}

// Ownership changes only when the workspace's owner takes the row out. If user 1 owns A and user 2
// owns the row, pushing A keeps user 2, while pushing B or no workspace gives user 1.
std::string owner_after_write(Db& db, const Session& s, const StoredRecord& stored,
                              const json& pushed) {
  if (auto ws = workspace_of(db, stored)) {
    auto target = sub_account(pushed);
    if ((!target || *target != *ws) && workspace_role(db, s.user_id, *ws) == WorkspaceRole::Owner)
      return s.user_id;
  }
  return stored.owner_id;
}

}  // namespace merivane::server
