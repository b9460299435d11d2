/*
 * Reduces an account's workspaces and shares to a short text that can be compared, and lists the
 * workspace ids it may read. Both functions only query, on the handle they are given.
 */
#include "workspaces/list_state.h"

#include <cstdio>

namespace merivane::server {
namespace {

// FNV-1a, 64 bits.
uint64_t fnv1a(std::string_view text) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char ch : text) {
    h ^= ch;
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

// Each row becomes one line, marked w or s, and the lines are sorted so that the order in which
// rows are found does not alter the hash. A new column shown in the lists has to join these lines
// too, or its changes leave the stamp as it was.
std::string workspace_lists_stamp(Db& db, const std::string& user_id) {
  // Own workspaces; the shares of them and those with the caller, with the workspace's name and
  // colour.
  Query q(db,
          "SELECT COALESCE(group_concat(x, char(10)), '') FROM (SELECT x FROM ("
          "SELECT 'w' || id || ' ' || updated_at || ' ' || name || ' ' || color AS x "
          "FROM workspaces WHERE owner_id = ?1 UNION ALL "
          "SELECT 's' || s.id || ' ' || s.status || ' ' || s.updated_at || ' ' || "
          "s.member_user_id || ' ' || w.id || ' ' || w.updated_at || ' ' || w.name || ' ' || "
          "w.color FROM shares s JOIN workspaces w ON w.id = s.workspace_id "
          "WHERE s.member_user_id = ?1 OR w.owner_id = ?1) ORDER BY x)");
  q.bind(1, user_id);
  std::string listed = q.step() ? q.text(0) : "";
  // Sixteen digits and the terminating NUL; %016llx pads a small hash with zeros.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(fnv1a(listed)));
  return hex;
}

json readable_workspaces(Db& db, const std::string& user_id) {
  // UNION drops ids found twice. The NOT EXISTS keeps rows the account owns in a workspace that
  // still exists from opening it: there, ownership or an active share decides.
  Query q(db,
          "SELECT id FROM workspaces WHERE owner_id = ?1 UNION "
          "SELECT s.workspace_id FROM shares s JOIN workspaces w ON w.id = s.workspace_id "
          "WHERE s.member_user_id = ?1 AND s.status = 'active' UNION "
          "SELECT r.sub_account_id FROM records r WHERE r.owner_id = ?1 AND "
          "r.kind IN ('task', 'anniversary') AND r.sub_account_id IS NOT NULL AND "
          "r.sub_account_id <> '' AND "
          "NOT EXISTS (SELECT 1 FROM workspaces w WHERE w.id = r.sub_account_id)");
  q.bind(1, user_id);
  json ids = json::array();
  while (q.step()) ids.push_back(q.text(0));
  return ids;
}

}  // namespace merivane::server
