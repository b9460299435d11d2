/*
 * Stores pushed JSON records in one SQLite file and hands them back over a small HTTP server on
 * the loopback address. A push is parsed, written in one transaction and answered with the texts
 * just stored; a pull reads those texts back without parsing them again. The link between the two
 * is a counter that stamps each stored record, so a reader can ask for what came after a given
 * stamp. HTTP handlers run on the library's worker threads and share one connection and that
 * counter, so database work happens under one mutex. The accept loop has a thread of its own,
 * which must be joined before the members it uses go away.
 */
#include "minimal_sync.h"

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>

namespace bench {
namespace {

using json = nlohmann::ordered_json;

void exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    // SQLite allocates the message, so it is copied before being freed; the throw needs the copy.
    std::string msg = err ? err : "sqlite error";
    sqlite3_free(err);
    throw std::runtime_error(msg);
  }
}

// A statement prepared once per call site and connection, reset after each use.
struct Stmt {
  sqlite3_stmt* s = nullptr;
  Stmt(sqlite3* db, const char* sql) {
    // When this throws, the destructor does not run; a failed prepare leaves s null, so no handle
    // is left behind.
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db));
  }
  ~Stmt() { sqlite3_finalize(s); }
};

}  // namespace

RecordsDb::RecordsDb(const std::string& path) {
  if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("open " + path);
  exec(db_, "PRAGMA journal_mode = WAL");
  exec(db_, "PRAGMA synchronous = NORMAL");
  // One exec call runs the whole semicolon-separated list, and IF NOT EXISTS keeps the rows of a
  // file that already has these tables. The index on owner_id, kind and rev fits select: two
  // equalities, then a range on rev that is already in output order.
  exec(db_,
       "CREATE TABLE IF NOT EXISTS records (kind TEXT NOT NULL, id TEXT NOT NULL, owner_id TEXT "
       "NOT NULL, sub_account_id TEXT, deleted INTEGER NOT NULL, updated_at INTEGER NOT NULL, "
       "rev INTEGER NOT NULL, writer_device TEXT NOT NULL, json TEXT NOT NULL, touched TEXT, "
       "PRIMARY KEY (kind, id));"
       "CREATE INDEX IF NOT EXISTS records_owner_kind_rev ON records (owner_id, kind, rev);"
       "CREATE INDEX IF NOT EXISTS records_sub_kind_rev ON records (sub_account_id, kind, rev);"
       "CREATE INDEX IF NOT EXISTS records_kind_owner ON records (owner_id, kind, updated_at);"
       "CREATE TABLE IF NOT EXISTS device_writes (kind TEXT NOT NULL, record_id TEXT NOT NULL, "
       "device_id TEXT NOT NULL, pushed_at INTEGER NOT NULL, stored_at INTEGER NOT NULL, "
       "PRIMARY KEY (kind, record_id, device_id)) WITHOUT ROWID");
}

RecordsDb::~RecordsDb() { sqlite3_close(db_); }

// Works record by record: bind, step, reset, then append the same text to the reply, so the caller
// gets exactly the bytes that were stored. A body without "tasks" stores nothing and gives an
// empty list.
std::string RecordsDb::insert(const std::string& owner, const std::string& device,
                              const std::string& body) {
  json b = json::parse(body);
  const json* bases = nullptr;
  // bases points into b, so b has to outlive the loop. It stays null when the body has no "bases"
  // or that has no "tasks", and then no device_writes rows are written.
  if (auto it = b.find("bases"); it != b.end() && it->contains("tasks")) bases = &(*it)["tasks"];
  std::string list, yours;
  // IMMEDIATE takes the write lock here, so a competing writer is met before the first row rather
  // than midway.
  exec(db_, "BEGIN IMMEDIATE");
  {
    // Both statements are prepared once per call and reused for each record. On a known id the new
    // values replace the old row without comparing updated_at, so the later push wins.
    Stmt save(db_,
              "INSERT INTO records (kind, id, owner_id, sub_account_id, deleted, updated_at, rev, "
              "writer_device, json) VALUES ('task', ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
              "ON CONFLICT (kind, id) DO UPDATE SET owner_id = excluded.owner_id, "
              "sub_account_id = excluded.sub_account_id, deleted = excluded.deleted, "
              "updated_at = excluded.updated_at, rev = excluded.rev, "
              "writer_device = excluded.writer_device, json = excluded.json");
    Stmt wrote(db_,
               "INSERT INTO device_writes (kind, record_id, device_id, pushed_at, stored_at) "
               "VALUES ('task', ?1, ?2, ?3, ?3) ON CONFLICT (kind, record_id, device_id) DO "
               "UPDATE SET pushed_at = excluded.pushed_at, stored_at = excluded.stored_at");
    for (auto& rec : b["tasks"]) {
      // Must come before the dump, so that the stored text carries the owner, and before the
      // references below: ordered_json keeps its members in a vector, and adding one may move the
      // others.
      rec["user_id"] = owner;
      std::string text = rec.dump();
      const std::string& id = rec["id"].get_ref<const std::string&>();
      const int64_t updated_at = rec["updated_at"].get<int64_t>();
      auto sub = rec.find("sub_account_id");
      auto deleted = rec.find("deleted_at");
      // SQLITE_STATIC means SQLite keeps the pointer and makes no copy. Each bound string must
      // stay unchanged until the step is done; the next record binds every parameter again before
      // stepping.
      sqlite3_bind_text(save.s, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
      sqlite3_bind_text(save.s, 2, owner.data(), static_cast<int>(owner.size()), SQLITE_STATIC);
      if (sub != rec.end() && sub->is_string()) {
        const std::string& text = sub->get_ref<const std::string&>();
        sqlite3_bind_text(save.s, 3, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
      } else {
        sqlite3_bind_null(save.s, 3);
      }
      // Binds 1 when deleted_at is present and not null, otherwise 0.
      sqlite3_bind_int(save.s, 4, deleted != rec.end() && !deleted->is_null());
      sqlite3_bind_int64(save.s, 5, updated_at);
      // A record written again also gets a new number, so it moves to the end of select's order
      // and reaches readers that had the earlier text.
      sqlite3_bind_int64(save.s, 6, ++rev_);
      sqlite3_bind_text(save.s, 7, device.data(), static_cast<int>(device.size()), SQLITE_STATIC);
      sqlite3_bind_text(save.s, 8, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
      if (sqlite3_step(save.s) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
      sqlite3_reset(save.s);
      if (!list.empty()) list += ',';
      list += text;
      if (!bases || !bases->contains(id)) continue;
      // The third parameter fills both pushed_at and stored_at, so the two are equal here.
      sqlite3_bind_text(wrote.s, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
      sqlite3_bind_text(wrote.s, 2, device.data(), static_cast<int>(device.size()), SQLITE_STATIC);
      sqlite3_bind_int64(wrote.s, 3, updated_at);
      if (sqlite3_step(wrote.s) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
      sqlite3_reset(wrote.s);
      if (!yours.empty()) yours += ',';
      // Dumping the id as JSON adds the quotes and escapes: id a with updated_at 5 gives "a":5.
      yours += json(id).dump() + ':' + std::to_string(updated_at);
    }
  }
  exec(db_, "COMMIT");
  std::string data = "{\"tasks\":[" + list + ']';
  if (bases) data += ",\"yours\":{\"tasks\":{" + yours + "}}";
  return data + '}';
}

std::string RecordsDb::select(const std::string& owner, int64_t since) {
  // The bound is exclusive: with revs 1, 2 and 3 stored, since = 2 returns only the third, and
  // since = 0 returns all three.
  Stmt st(db_, "SELECT json FROM records WHERE owner_id = ?1 AND kind = 'task' AND rev > ?2 ORDER BY rev");
  sqlite3_bind_text(st.s, 1, owner.data(), static_cast<int>(owner.size()), SQLITE_STATIC);
  sqlite3_bind_int64(st.s, 2, since);
  std::string out = "[";
  while (sqlite3_step(st.s) == SQLITE_ROW) {
    std::string_view text(reinterpret_cast<const char*>(sqlite3_column_text(st.s, 0)),
                          static_cast<size_t>(sqlite3_column_bytes(st.s, 0)));
    // out starts with the bracket, so a size above 1 means a record is already there and a comma
    // is due. The text is copied at once because SQLite's pointer holds only until the next step.
    if (out.size() > 1) out += ',';
    out += text;
  }
  out += ']';
  return out;
}

MinimalServer::MinimalServer(const std::string& db_path, const std::string& token,
                             std::string owner, std::string device)
    : db_(db_path), token_(token), owner_(std::move(owner)), device_(std::move(device)) {
  auto authorized = [this](const httplib::Request& req) {
    return req.get_header_value("Authorization") == "Bearer " + token_;
  };
  // {"data":<open><middle><close>}, written into one buffer.
  auto answer = [](httplib::Response& res, const std::string& middle, const char* open = "",
                   const char* close = "") {
    std::string out;
    // The longest wrapping used here, around a pull's list, takes 19 characters, so 32 spare bytes
    // avoid a second allocation.
    out.reserve(middle.size() + 32);
    out += R"({"data":)";
    out += open;
    out += middle;
    out += close;
    out += '}';
    res.set_content(std::move(out), "application/json; charset=utf-8");
  };
  server_.Post("/push", [this, authorized, answer](const httplib::Request& req, httplib::Response& res) {
    if (!authorized(req)) return void(res.status = 401);
    // Guards the connection's transaction and rev_: a second push beginning inside an open
    // transaction on the same connection would fail.
    std::lock_guard<std::mutex> lock(mu_);
    answer(res, db_.insert(owner_, device_, req.body));
  });
  server_.Post("/pull", [this, authorized, answer](const httplib::Request& req, httplib::Response& res) {
    if (!authorized(req)) return void(res.status = 401);
    // Parsed before taking the lock, so it does not hold up other requests. A missing "since"
    // counts as 0.
    int64_t since = json::parse(req.body).value("since", int64_t{0});
    std::lock_guard<std::mutex> lock(mu_);
    answer(res, db_.select(owner_, since), R"({"tasks":)", "}");
  });
  // As the project's server does: a reply's head and body leave without waiting for an ACK.
  server_.set_tcp_nodelay(true);
  // Port 0 is never asked for by hand: the system picks a free one, and it is stored before the
  // thread starts, so port() is settled once the constructor returns.
  port_ = server_.bind_to_any_port("127.0.0.1");
  // Bound and listening already: requests wait in the backlog until the loop runs.
  thread_ = std::thread([this] { server_.listen_after_bind(); });
}

MinimalServer::~MinimalServer() {
  // Stopping makes the accept loop return, which lets join finish. Without the join, destroying a
  // running std::thread would end the program, and db_ could close under a handler.
  server_.stop();
  thread_.join();
}

}  // namespace bench
