#include "minimal_sync.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace bench {
namespace {

using json = nlohmann::ordered_json;

void exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "sqlite error";
    sqlite3_free(err);
    throw std::runtime_error(msg);
  }
}

// A statement prepared once per call site and connection, reset after each use.
struct Stmt {
  sqlite3_stmt* s = nullptr;
  Stmt(sqlite3* db, const char* sql) {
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
  exec(db_,
       "CREATE TABLE IF NOT EXISTS records (kind TEXT NOT NULL, id TEXT NOT NULL, owner_id TEXT "
       "NOT NULL, rev INTEGER NOT NULL, json TEXT NOT NULL, PRIMARY KEY (kind, id));"
       "CREATE INDEX IF NOT EXISTS records_owner_rev ON records (owner_id, rev)");
}

RecordsDb::~RecordsDb() { sqlite3_close(db_); }

std::string RecordsDb::insert(const std::string& owner, const std::string& body) {
  json b = json::parse(body);
  std::string out = "[";
  exec(db_, "BEGIN IMMEDIATE");
  {
    Stmt st(db_,
            "INSERT INTO records (kind, id, owner_id, rev, json) VALUES ('task', ?1, ?2, ?3, ?4) "
            "ON CONFLICT (kind, id) DO UPDATE SET owner_id = excluded.owner_id, "
            "rev = excluded.rev, json = excluded.json");
    for (auto& rec : b["tasks"]) {
      rec["user_id"] = owner;
      std::string text = rec.dump();
      const std::string& id = rec["id"].get_ref<const std::string&>();
      sqlite3_bind_text(st.s, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
      sqlite3_bind_text(st.s, 2, owner.data(), static_cast<int>(owner.size()), SQLITE_STATIC);
      sqlite3_bind_int64(st.s, 3, ++rev_);
      sqlite3_bind_text(st.s, 4, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
      if (sqlite3_step(st.s) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
      sqlite3_reset(st.s);
      if (out.size() > 1) out += ',';
      out += text;
    }
  }
  exec(db_, "COMMIT");
  out += ']';
  return out;
}

std::string RecordsDb::select(const std::string& owner, int64_t since, bool parse_rows) {
  Stmt st(db_, "SELECT json FROM records WHERE owner_id = ?1 AND rev > ?2 ORDER BY rev");
  sqlite3_bind_text(st.s, 1, owner.data(), static_cast<int>(owner.size()), SQLITE_STATIC);
  sqlite3_bind_int64(st.s, 2, since);
  std::string out = "[";
  json list = json::array();
  while (sqlite3_step(st.s) == SQLITE_ROW) {
    std::string_view text(reinterpret_cast<const char*>(sqlite3_column_text(st.s, 0)),
                          static_cast<size_t>(sqlite3_column_bytes(st.s, 0)));
    if (parse_rows) {
      list.push_back(json::parse(text));
      continue;
    }
    if (out.size() > 1) out += ',';
    out += text;
  }
  if (parse_rows) return list.dump();
  out += ']';
  return out;
}

MinimalServer::MinimalServer(const std::string& db_path, const std::string& token)
    : db_(db_path), token_(token) {
  auto authorized = [this](const httplib::Request& req) {
    return req.get_header_value("Authorization") == "Bearer " + token_;
  };
  auto answer = [](httplib::Response& res, const std::string& list) {
    std::string out;
    out.reserve(list.size() + 32);
    out += R"({"data":{"tasks":)";
    out += list;
    out += "}}";
    res.set_content(std::move(out), "application/json; charset=utf-8");
  };
  server_.Post("/push", [this, authorized, answer](const httplib::Request& req, httplib::Response& res) {
    if (!authorized(req)) return void(res.status = 401);
    std::lock_guard<std::mutex> lock(mu_);
    answer(res, db_.insert("owner", req.body));
  });
  server_.Post("/pull", [this, authorized, answer](const httplib::Request& req, httplib::Response& res) {
    if (!authorized(req)) return void(res.status = 401);
    int64_t since = json::parse(req.body).value("since", int64_t{0});
    std::lock_guard<std::mutex> lock(mu_);
    answer(res, db_.select("owner", since));
  });
  // As the project's server does: a reply's head and body leave without waiting for an ACK.
  server_.set_tcp_nodelay(true);
  port_ = server_.bind_to_any_port("127.0.0.1");
  // Bound and listening already: requests wait in the backlog until the loop runs.
  thread_ = std::thread([this] { server_.listen_after_bind(); });
}

MinimalServer::~MinimalServer() {
  server_.stop();
  thread_.join();
}

}  // namespace bench
