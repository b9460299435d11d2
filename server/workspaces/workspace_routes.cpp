// Workspaces ("sub-accounts") and their shares. Which records a share opens up is decided in
// sync/access; these routes keep the workspaces and the invitations.
#include <regex>

#include "app.h"
#include "auth/accounts.h"
#include "util/crypto.h"
#include "util/text.h"
#include "workspaces/list_state.h"

namespace merivane::server {
namespace {

constexpr int kMaxWorkspaces = 20;
constexpr int kMaxSharesPerWorkspace = 5;

// A missing field and one that is not text both come back empty, so the callers' own checks answer
// them instead of a type error.
std::string text_field(const json& body, const char* key) {
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Reads columns by position: each SELECT handed to it must list id, owner_id, name, color,
// created_at, updated_at in that order.
json workspace_json(Query& q) {
  json w = json::object();
  w["id"] = q.text(0);
  w["user_id"] = q.text(1);
  w["name"] = q.text(2);
  w["color"] = q.text(3);
  w["created_at"] = q.i64(4);
  w["updated_at"] = q.i64(5);
  return w;
}

// The handlers hold `app` by reference, so it must outlive the routes registered here.
void register_workspaces(Api& api, App& app) {
  api.route(Method::Get, "/sub-accounts", Access::Bearer, [&app](Call& call) {
    Reply r;
    app.store.read([&](Db& db) {
      json out = json::array();
      // rowid settles the order of workspaces made within the same millisecond.
      Query q(db,
              "SELECT id, owner_id, name, color, created_at, updated_at FROM workspaces "
              "WHERE owner_id = ?1 ORDER BY created_at, rowid");
      q.bind(1, call.session().user_id);
      while (q.step()) out.push_back(workspace_json(q));
      r.data["sub_accounts"] = std::move(out);
      // The stamp the list was read at, in its own transaction: the page files what it fetched
      // under the stamp both lists name, never under one a pull named before they changed.
      r.data["stamp"] = workspace_lists_stamp(db, call.session().user_id);
    });
    return r;
  });

  api.route(Method::Post, "/sub-accounts", Access::Bearer, kSmallBody, [&app](Call& call) {
    const json& body = call.body();
    std::string name = trim(text_field(body, "name"));
    std::string color = trim(text_field(body, "color"));
    if (name.empty()) throw bad_request("请输入工作空间名称");
    // The limit counts code points, not bytes: 32 Chinese characters pass though they take 96
    // bytes. Validity is tested first because the count means little on broken text.
    if (!valid_utf8(name) || utf8_length(name) > 32) throw bad_request("工作空间名称最多 32 字");
    // Built once, on the first request, and then shared by later ones. "#12abEF" passes; "#fff"
    // and a missing colour are answered 400.
    static const std::regex kColor("^#[0-9A-Fa-f]{6}$");
    if (!std::regex_match(color, kColor)) throw bad_request("请选择有效的颜色");
    const std::string& user = call.session().user_id;
    json created = app.store.write([&](Db& w) {
      // Runs on the write's own handle ahead of any change, so the session check and the insert
      // belong to one transaction.
      require_live_session(w, call.session());
      // Counted in the same write as the insert: two simultaneous requests cannot both find 19
      // workspaces and both add one. The request that finds 20 is refused.
      Query n(w, "SELECT COUNT(*) FROM workspaces WHERE owner_id = ?1");
      n.bind(1, user);
      if (n.step() && n.i64(0) >= kMaxWorkspaces) throw bad_request("最多创建 20 个子工作空间");
      std::string id = uuid4();
      int64_t now = now_ms();
      Query(w,
            "INSERT INTO workspaces (id, owner_id, name, color, created_at, updated_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?5)")
          .bind(1, id)
          .bind(2, user)
          .bind(3, name)
          .bind(4, color)
          .bind(5, now)
          .run();
      // Reads the row back so that the reply has the same form as an entry of the GET list.
      Query q(w,
              "SELECT id, owner_id, name, color, created_at, updated_at FROM workspaces "
              "WHERE id = ?1");
      q.bind(1, id);
      q.step();
      return workspace_json(q);
    });
    Reply r;
    r.data["sub_account"] = std::move(created);
    return r;
  });

  api.route(Method::Delete, "/sub-accounts/([^/]+)", Access::Bearer, [&app](Call& call) {
    std::string id = call.param(1);
    const std::string& user = call.session().user_id;
    app.store.write([&](Db& w) {
      require_live_session(w, call.session());
      // The owner is part of the lookup, so somebody else's workspace gets the same 404 as one
      // that does not exist. It also guards the statements below, of which the first two name only
      // the workspace id.
      Query q(w, "SELECT 1 FROM workspaces WHERE id = ?1 AND owner_id = ?2");
      q.bind(1, id).bind(2, user);
      if (!q.step()) throw not_found("工作空间不存在");
      Query(w, "DELETE FROM shares WHERE workspace_id = ?1").bind(1, id).run();
      // Records keep their workspace id (they stay listed under it on every device); the
      // owner takes over what members added, since those rows now become private.
      Query(w,
            "UPDATE records SET owner_id = ?2 WHERE sub_account_id = ?1 AND "
            "kind IN ('task', 'anniversary')")
          .bind(1, id)
          .bind(2, user)
          .run();
      // Once this row is gone, readable_workspaces lists the id for the owner through its last
      // branch, as long as task or anniversary rows remain under it. The members own none of those
      // rows any more and have no share, so they lose the id. Dropping the ownership update above
      // would leave each member reading the rows they had added.
      Query(w, "DELETE FROM workspaces WHERE id = ?1").bind(1, id).run();
    });
    return Reply::message("工作空间已删除");
  });
}

// A share begins as 'pending' through POST and turns 'active' on accept. A decline or a revocation
// deletes its row, so no ended state is stored, and the duplicate check then lets the same person
// be invited again.
void register_shares(Api& api, App& app) {
  api.route(Method::Get, "/shares", Access::Bearer, [&app](Call& call) {
    const std::string& user = call.session().user_id;
    Reply r;
    app.store.read([&](Db& db) {
      json owned = json::array();
      {
        // Status is not filtered, so the owner sees unanswered invitations beside active shares.
        // Here `u` is the member; in the query below it is the workspace's owner.
        Query q(
            db,
            "SELECT s.id, s.workspace_id, u.email, s.status FROM shares s "
            "JOIN workspaces w ON w.id = s.workspace_id JOIN users u ON u.id = s.member_user_id "
            "WHERE w.owner_id = ?1 ORDER BY s.created_at, s.id");
        q.bind(1, user);
        while (q.step()) {
          json o = json::object();
          o["id"] = q.text(0);
          o["workspace_id"] = q.text(1);
          o["member_email"] = q.text(2);
          o["status"] = q.text(3);
          owned.push_back(std::move(o));
        }
      }
      json joined = json::array();
      {
        // Pending rows are listed as well: they carry the share id that the accept and decline
        // routes need.
        Query q(
            db,
            "SELECT s.id, s.workspace_id, w.owner_id, w.name, w.color, u.email, s.status, "
            "s.created_at, s.updated_at FROM shares s JOIN workspaces w ON w.id = s.workspace_id "
            "JOIN users u ON u.id = w.owner_id WHERE s.member_user_id = ?1 "
            "ORDER BY s.created_at, s.id");
        q.bind(1, user);
        while (q.step()) {
          json j = json::object();
          j["id"] = q.text(0);
          j["workspace_id"] = q.text(1);
          j["owner_user_id"] = q.text(2);
          j["workspace_name"] = q.text(3);
          j["workspace_color"] = q.text(4);
          j["owner_email"] = q.text(5);
          j["status"] = q.text(6);
          j["created_at"] = q.i64(7);
          j["updated_at"] = q.i64(8);
          joined.push_back(std::move(j));
        }
      }
      r.data["owned"] = std::move(owned);
      r.data["joined"] = std::move(joined);
      // Read with the lists: the stamp they stand at, and which workspaces the caller's devices
      // may hold records of (a device drops any other it holds, whether it ever listed it).
      r.data["stamp"] = workspace_lists_stamp(db, user);
      r.data["readable_workspaces"] = readable_workspaces(db, user);
    });
    return r;
  });

  api.route(Method::Post, "/shares", Access::Bearer, kSmallBody, [&app](Call& call) {
    const json& body = call.body();
    std::string workspace = text_field(body, "workspace_id");
    std::string email = ascii_lower(trim(text_field(body, "email")));
    const Session& s = call.session();
    if (email.empty()) throw bad_request("请输入对方的邮箱");
    json share = app.store.write([&](Db& w) {
      require_live_session(w, s);
      // Only the owner may invite: an active member asking for the same workspace gets the 404.
      Query q(w, "SELECT 1 FROM workspaces WHERE id = ?1 AND owner_id = ?2");
      q.bind(1, workspace).bind(2, s.user_id);
      if (!q.step()) throw not_found("工作空间不存在");
      auto member = find_user_by_email(w, email);
      // An unknown address and an account not yet verified get the same answer.
      if (!member || !member->verified) throw bad_request("该邮箱尚未注册");
      if (member->id == s.user_id) throw bad_request("不能邀请自己");
      // Matches a share in either state, so an unanswered invitation also blocks a second one.
      // Coming before the count, it answers a repeated invitation to a full workspace with the
      // conflict, not with the limit.
      Query dup(w, "SELECT 1 FROM shares WHERE workspace_id = ?1 AND member_user_id = ?2");
      dup.bind(1, workspace).bind(2, member->id);
      if (dup.step()) throw conflict("已邀请过该用户");
      // Pending invitations take up places too: three active shares and two unanswered invitations
      // make five, and the next is refused.
      Query n(w, "SELECT COUNT(*) FROM shares WHERE workspace_id = ?1");
      n.bind(1, workspace);
      if (n.step() && n.i64(0) >= kMaxSharesPerWorkspace)
        throw bad_request("每个工作空间最多共享给 5 人");
      std::string id = uuid4();
      int64_t now = now_ms();
      // activated_rev stays 0 while the invitation is pending; accepting it sets the real
      // revision.
      Query(w,
            "INSERT INTO shares (id, workspace_id, member_user_id, status, activated_rev, "
            "created_at, updated_at) VALUES (?1, ?2, ?3, 'pending', 0, ?4, ?4)")
          .bind(1, id)
          .bind(2, workspace)
          .bind(3, member->id)
          .bind(4, now)
          .run();
      json out = json::object();
      out["id"] = id;
      out["workspace_id"] = workspace;
      // The address as the account stores it, not as the caller typed it.
      out["member_email"] = member->email;
      out["status"] = "pending";
      return out;
    });
    Reply r;
    r.data["share"] = std::move(share);
    r.data["message"] = "邀请已发送";
    return r;
  });

  // Both answers share this body, since they need the same checks. The two routes below capture
  // `answer` by value: it is a local of this function and is gone by the time a request arrives.
  auto answer = [&app](Call& call, bool accept) {
    std::string id = call.param(1);
    const std::string& user = call.session().user_id;
    app.store.write([&](Db& w) {
      require_live_session(w, call.session());
      // Only the invited account can answer, and only once. A second accept finds no pending row
      // and ends in the 404, so it cannot move activated_rev forward again.
      Query q(w,
              "SELECT 1 FROM shares WHERE id = ?1 AND member_user_id = ?2 AND status = 'pending'");
      q.bind(1, id).bind(2, user);
      if (!q.step()) throw not_found("邀请不存在或已处理");
      if (accept) {
        // Pulls that started before this revision have not seen the workspace: the member's
        // next pull sends all of it.
        Query(w,
              "UPDATE shares SET status = 'active', activated_rev = ?2, updated_at = ?3 "
              "WHERE id = ?1")
            .bind(1, id)
            .bind(2, app.store.next_rev())
            .bind(3, now_ms())
            .run();
      } else {
        // Deleting the row also frees its place among the five.
        Query(w, "DELETE FROM shares WHERE id = ?1").bind(1, id).run();
      }
    });
    return Reply::message(accept ? "已加入共享" : "已拒绝邀请");
  };
  api.route(Method::Post, "/shares/([^/]+)/accept", Access::Bearer, kSmallBody,
            [answer](Call& call) { return answer(call, true); });
  api.route(Method::Post, "/shares/([^/]+)/decline", Access::Bearer, kSmallBody,
            [answer](Call& call) { return answer(call, false); });

  api.route(Method::Delete, "/shares/([^/]+)", Access::Bearer, [&app](Call& call) {
    std::string id = call.param(1);
    const std::string& user = call.session().user_id;
    app.store.write([&](Db& w) {
      require_live_session(w, call.session());
      // A share row names the member but not the owner, so ownership is found through the
      // workspace. A member calling this with their own share's id gets the 404.
      Query q(w,
              "SELECT 1 FROM shares s JOIN workspaces w ON w.id = s.workspace_id "
              "WHERE s.id = ?1 AND w.owner_id = ?2");
      q.bind(1, id).bind(2, user);
      if (!q.step()) throw not_found("共享不存在");
      // Works on pending and active shares alike. Records the member added are left as they are,
      // but while the workspace exists readable_workspaces no longer names it for them.
      Query(w, "DELETE FROM shares WHERE id = ?1").bind(1, id).run();
    });
    return Reply::message("共享已撤销");
  });
}

}  // namespace

void register_workspace_routes(Api& api, App& app) {
  register_workspaces(api, app);
  register_shares(api, app);
}

}  // namespace merivane::server
