// The calendar feed: a secret link per user that calendar apps poll. Only the token's hash is
// kept; making a new one ends the old link at once.
#include "app.h"
#include "auth/accounts.h"
#include "feed/ical.h"
#include "http/stored_json.h"
#include "sync/access.h"
#include "util/crypto.h"
#include "util/text.h"

namespace merivane::server {
namespace {

// What the requests for one feed link may hold together: a few replies read at once, each with
// the row it reads. A link is handed to calendar apps, and may be in many hands: asked for by
// any number of them, it refuses neither other users nor its owner's own sync.
constexpr size_t kLinkShare = 16 * 1024 * 1024;

std::string masked(const std::string& token) {
  return token.substr(0, 4) + std::string(24, '*') + token.substr(token.size() - 4);
}

// Of each live task and countdown day, only the fields its event is written from (its texts
// only where they are texts: an event shows nothing else of them), so that a row read is small
// whatever else the record holds. `whose` picks the rows: the user's own (through the owner
// index) or those others wrote in one of the user's workspaces (through the workspace index),
// each in its index's order of (kind, id) after `after`, so that one account's feed costs what
// that account holds, never what the whole server holds, and no row is ever sorted.
std::string feed_sql(const std::string& whose, const char* after) {
  return std::string(
             "SELECT r.kind, json_object('id', r.json -> '$.id', 'updated_at', "
             "r.json -> '$.updated_at', 'date', r.json -> '$.date', 'time', r.json -> '$.time', "
             "'content', CASE WHEN json_type(r.json, '$.content') = 'text' THEN "
             "r.json -> '$.content' END, 'completed', r.json -> '$.completed', "
             "'calendar', r.json -> '$.calendar', 'target_date', r.json -> '$.target_date', "
             "'title', CASE WHEN json_type(r.json, '$.title') = 'text' THEN r.json -> '$.title' "
             "END, 'rules', CASE WHEN json_type(r.json, '$.rules') = "
             "'array' AND EXISTS (SELECT 1 FROM json_each(r.json, '$.rules') e WHERE e.type = "
             "'text' AND e.value = 'yearly') THEN json_array('yearly') ELSE json_array() END), "
             "r.kind, r.id FROM records r WHERE ") +
         whose + " AND r.kind IN ('task', 'anniversary') AND r.deleted = 0 AND " +
         kVisibleToUser + after + " ORDER BY r.kind, r.id";
}

}  // namespace

void register_feed_routes(Api& api, App& app) {
  api.route(Method::Get, "/feed/token", Access::Bearer, [&app](Call& call) {
    Reply r;
    r.data["enabled"] = false;
    r.data["masked"] = "";
    app.store.read([&](Db& db) {
      Query q(db, "SELECT masked FROM feed_tokens WHERE user_id = ?1");
      q.bind(1, call.session().user_id);
      if (q.step()) {
        r.data["enabled"] = true;
        r.data["masked"] = q.text(0);
      }
    });
    return r;
  });

  api.route(Method::Post, "/feed/token", Access::Bearer, kSmallBody, [&app](Call& call) {
    std::string token = random_hex(32);
    app.store.write([&](Db& w) {
      require_live_session(w, call.session());
      Query(w,
            "INSERT INTO feed_tokens (user_id, hash, masked, created_at) VALUES (?1, ?2, ?3, ?4) "
            "ON CONFLICT (user_id) DO UPDATE SET hash = excluded.hash, masked = excluded.masked, "
            "created_at = excluded.created_at")
          .bind(1, call.session().user_id)
          .bind(2, sha256_hex(token))
          .bind(3, masked(token))
          .bind(4, now_ms())
          .run();
    });
    Reply r;
    r.data["token"] = token;
    return r;
  });

  api.route(Method::Get, "/feed/([0-9A-Za-z_-]{1,128})\\.ics", Access::Public, [&app](Call& call) {
    std::string hash = sha256_hex(call.param(1));
    // The user and the workspaces whose rows reach its feed (read together, so that a share
    // ended meanwhile is left out by each row's own check as it is read).
    struct Reader {
      std::string user;
      std::vector<std::string> workspaces;
    };
    std::optional<Reader> reader = app.store.read([&](Db& r) -> std::optional<Reader> {
      Query q(r, "SELECT user_id FROM feed_tokens WHERE hash = ?1");
      q.bind(1, hash);
      if (!q.step()) return std::nullopt;
      Reader found{q.text(0), {}};
      static const std::string workspaces_sql = std::string("SELECT id FROM ") + kWorkspacesOfUser;
      Query spaces(r, workspaces_sql.c_str());
      spaces.bind(1, found.user);
      while (spaces.step()) found.workspaces.push_back(spaces.text(0));
      return found;
    });
    // A calendar app may keep the feed, asking again each time (no-cache); the API's replies
    // are never kept.
    const std::pair<std::string, std::string> cache{"Cache-Control", "no-cache"};
    if (!reader) {
      Reply missing = Reply::document(404, "text/plain; charset=utf-8", "订阅链接不存在或已失效\n");
      missing.fields.push_back(cache);
      return missing;
    }
    if (!call.memory().share_as("feed link " + hash, kLinkShare)) throw busy();
    // Every live task and countdown day of the user: its own, then those others wrote in each
    // of its workspaces, written as they are read. The connection's account outlives a streamed
    // reply's rows.
    auto events = [&](const std::string& whose, std::optional<std::string> workspace) {
      RowsSection section;
      section.sql = feed_sql(whose, "");
      section.sql_after = feed_sql(whose, " AND (r.kind, r.id) > (?10, ?11)");
      section.key_columns = 2;
      section.bind = [user = reader->user, workspace = std::move(workspace)](Query& q) {
        q.bind(1, user);
        if (workspace) q.bind(2, *workspace);
      };
      section.row = [&memory = call.memory()](Query& q, std::string& out) {
        MemoryCharge read(memory);
        json rec = read_stored_json(q.text_view(1), read);
        if (!rec.is_object()) return false;
        if (q.text_view(0) == "task")
          add_task(out, rec);
        else
          add_countdown(out, rec);
        return true;
      };
      return section;
    };
    std::vector<RowsSection> sections;
    sections.push_back(events("r.owner_id = ?1", std::nullopt));
    for (const std::string& workspace : reader->workspaces)
      sections.push_back(events("r.sub_account_id = ?2 AND r.owner_id <> ?1", workspace));
    Reply calendar =
        stored_reply(read_rows(app.store, call.memory(), calendar_start(), std::move(sections),
                               calendar_end()),
                     "text/calendar; charset=utf-8");
    calendar.fields.push_back(cache);
    return calendar;
  });
}

}  // namespace merivane::server
