#include "store/migrations.h"

#include <string>
#include <vector>

namespace merivane::server {
namespace {

// Append new steps at the end; never edit a step that has shipped.
const std::vector<const char*> kSteps = {
    // 1: accounts, captcha, codes, devices, tokens, synced records and their history.
    R"sql(
CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE users (
  id TEXT PRIMARY KEY,
  email_norm TEXT NOT NULL UNIQUE,
  email TEXT NOT NULL,
  username TEXT NOT NULL,
  pw_hash TEXT NOT NULL,
  verified INTEGER NOT NULL DEFAULT 0,
  role TEXT NOT NULL DEFAULT 'user',
  disabled INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL
);
CREATE TABLE email_codes (
  email_norm TEXT NOT NULL,
  purpose TEXT NOT NULL,
  salt TEXT NOT NULL,
  code_hash TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  tries INTEGER NOT NULL DEFAULT 0,
  sent_at INTEGER NOT NULL,
  PRIMARY KEY (email_norm, purpose)
);
CREATE TABLE mail_log (email_norm TEXT NOT NULL, purpose TEXT NOT NULL, sent_at INTEGER NOT NULL);
CREATE INDEX mail_log_addr ON mail_log (email_norm, sent_at);
CREATE TABLE login_failures (email_norm TEXT NOT NULL, at INTEGER NOT NULL);
CREATE INDEX login_failures_addr ON login_failures (email_norm, at);
CREATE TABLE captchas (
  id TEXT PRIMARY KEY,
  gap_x INTEGER NOT NULL,
  gap_y INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  state TEXT NOT NULL
);
CREATE INDEX captchas_expiry ON captchas (expires_at);
CREATE TABLE devices (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  client_device_id TEXT NOT NULL,
  device_name TEXT NOT NULL,
  device_type TEXT NOT NULL,
  last_active_at INTEGER NOT NULL,
  revoked INTEGER NOT NULL DEFAULT 0,
  watermark INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  UNIQUE (user_id, client_device_id)
);
CREATE TABLE tokens (
  hash TEXT PRIMARY KEY,
  device_id TEXT NOT NULL REFERENCES devices (id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  expires_at INTEGER NOT NULL
);
CREATE INDEX tokens_device ON tokens (device_id);
CREATE TABLE records (
  kind TEXT NOT NULL,
  id TEXT NOT NULL,
  owner_id TEXT NOT NULL,
  sub_account_id TEXT,
  deleted INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  rev INTEGER NOT NULL,
  writer_device TEXT NOT NULL,
  json TEXT NOT NULL,
  PRIMARY KEY (kind, id)
);
CREATE INDEX records_owner_rev ON records (owner_id, rev);
CREATE INDEX records_sub_rev ON records (sub_account_id, rev);
CREATE TABLE history (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  kind TEXT NOT NULL,
  record_id TEXT NOT NULL,
  owner_id TEXT NOT NULL,
  action TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  json TEXT NOT NULL
);
CREATE INDEX history_record ON history (kind, record_id, id);
CREATE INDEX history_owner ON history (owner_id, id);
)sql",
    // 2: workspaces and their shares, class configuration, calendar feed tokens, assistant use.
    R"sql(
CREATE TABLE workspaces (
  id TEXT PRIMARY KEY,
  owner_id TEXT NOT NULL,
  name TEXT NOT NULL,
  color TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX workspaces_owner ON workspaces (owner_id, created_at);
CREATE TABLE shares (
  id TEXT PRIMARY KEY,
  workspace_id TEXT NOT NULL,
  member_user_id TEXT NOT NULL,
  status TEXT NOT NULL,
  activated_rev INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX shares_workspace ON shares (workspace_id);
CREATE INDEX shares_member ON shares (member_user_id, status);
CREATE TABLE class_configs (
  user_id TEXT PRIMARY KEY,
  id TEXT NOT NULL,
  json TEXT NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE feed_tokens (
  user_id TEXT PRIMARY KEY,
  hash TEXT NOT NULL UNIQUE,
  masked TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE ai_usage (
  user_id TEXT NOT NULL,
  month TEXT NOT NULL,
  count INTEGER NOT NULL,
  PRIMARY KEY (user_id, month)
);
CREATE INDEX records_kind_owner ON records (owner_id, kind, updated_at);
)sql",
    // 3: the newest version of each record each device pushed and the server stored, by the
    // stamp the device gave it.
    R"sql(
CREATE TABLE device_writes (
  kind TEXT NOT NULL,
  record_id TEXT NOT NULL,
  device_id TEXT NOT NULL,
  pushed_at INTEGER NOT NULL,
  PRIMARY KEY (kind, record_id, device_id)
) WITHOUT ROWID;
)sql",
    // 4: to tell a device what other devices changed after the version it merges from: the
    // stamp the server gave each device's newest version (0 for versions filed before:
    // unknown), and the fields each version's writer said it changed, set back ones included
    // (a JSON list; null where it said none).
    R"sql(
ALTER TABLE device_writes ADD COLUMN stored_at INTEGER NOT NULL DEFAULT 0;
ALTER TABLE records ADD COLUMN touched TEXT;
ALTER TABLE history ADD COLUMN touched TEXT;
)sql",
    // 5: a pull reads each kind's list in turn, in revision order, for the caller and for each
    // of its workspaces.
    R"sql(
DROP INDEX records_owner_rev;
DROP INDEX records_sub_rev;
CREATE INDEX records_owner_kind_rev ON records (owner_id, kind, rev);
CREATE INDEX records_sub_kind_rev ON records (sub_account_id, kind, rev);
)sql",
    // 6: the device list comes in its order straight from an index, with no sort per request.
    R"sql(
CREATE INDEX devices_user_active ON devices (user_id, last_active_at, created_at);
)sql",
    // 7: the device that wrote each version history keeps (null for versions filed before:
    // unknown), so a push can tell its own earlier decision from another device's.
    R"sql(
ALTER TABLE history ADD COLUMN writer_device TEXT;
)sql",
    // 8: the calendar feed reads an account's own tasks and countdown days, and those in its
    // workspaces, a piece at a time in the order of their key, straight from an index.
    R"sql(
CREATE INDEX records_owner_kind_id ON records (owner_id, kind, id);
CREATE INDEX records_sub_kind_id ON records (sub_account_id, kind, id);
)sql",
};

int64_t user_version(Db& db) {
  Query q(db, "PRAGMA user_version");
  return q.step() ? q.i64(0) : 0;
}

}  // namespace

void migrate(Db& db) {
  int64_t have = user_version(db);
  for (size_t i = static_cast<size_t>(have); i < kSteps.size(); ++i) {
    db.exec("BEGIN IMMEDIATE");
    try {
      db.exec(kSteps[i]);
      db.exec(("PRAGMA user_version = " + std::to_string(i + 1)).c_str());
      db.exec("COMMIT");
    } catch (...) {
      db.exec("ROLLBACK");
      throw;
    }
  }
}

}  // namespace merivane::server
