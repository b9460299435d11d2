/*
 * Issues and checks mailed one-time codes, opens sessions for devices, and turns access tokens
 * back into sessions. issue_code stores a code, send_code mails it, and check_code uses it up;
 * open_session then ties an access and a refresh token to a device row. Codes and tokens are
 * stored as hashes, so the plain values exist only in what these functions return or send.
 * Functions that take a Db work through the caller's handle, which lets a caller combine several
 * of them in one write.
 */
#include "auth/accounts.h"

#include <cstdio>
#include <string_view>

#include "app.h"
#include "util/crypto.h"
#include "util/text.h"

namespace merivane::server {
namespace {

constexpr int64_t kCodeLifeMs = 10 * 60 * 1000;
// Wrong tries allowed per code; the next attempt is refused even if it is right.
constexpr int kCodeTries = 5;
constexpr int64_t kMinute = 60 * 1000;
constexpr int64_t kDay = 24 * 60 * kMinute;
// Counted per address over the last 24 hours, for all purposes together.
constexpr int kCodesPerDay = 10;
// last_active_at is refreshed only when it is older than this, which spares a write on most
// requests of a busy device.
constexpr int64_t kActivityStepMs = kMinute;

// The columns user_from reads, in its order.
constexpr std::string_view kSelectUser =
    "SELECT id, email_norm, email, username, pw_hash, verified, role, disabled FROM users ";

std::optional<UserRow> user_from(Query& q) {
  if (!q.step()) return std::nullopt;
  UserRow u;
  u.id = q.text(0);
  u.email_norm = q.text(1);
  u.email = q.text(2);
  u.username = q.text(3);
  u.pw_hash = q.text(4);
  u.verified = q.i64(5) != 0;
  u.role = q.text(6);
  u.disabled = q.i64(7) != 0;
  return u;
}

// The one user row `where` (a fixed condition on ?1) picks out.
std::optional<UserRow> find_user(Db& db, std::string_view where, const std::string& key) {
  const std::string sql = std::string(kSelectUser) + std::string(where);
  Query q(db, sql.c_str());
  q.bind(1, key);
  return user_from(q);
}

// A missing field and a null both give an empty string, so the caller decides whether the field is
// required. Any other type that is not a string is refused.
std::string field_text(const json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return "";
  if (!it->is_string()) throw bad_request("设备信息无效");
  return it->get<std::string>();
}

// Cuts text to at most n code points.
std::string clip(const std::string& s, size_t n) {
  size_t count = 0, i = 0;
  for (; i < s.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character. Counting and stopping only at the others
    // means the cut never falls inside a character.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (count == n) break;
      ++count;
    }
  }
  return s.substr(0, i);
}

}  // namespace

std::optional<UserRow> find_user_by_email(Db& db, const std::string& email_norm) {
  return find_user(db, "WHERE email_norm = ?1", email_norm);
}

std::optional<UserRow> find_user_by_id(Db& db, const std::string& id) {
  return find_user(db, "WHERE id = ?1", id);
}

// Returns the plain code for send_code; the database keeps only its salted hash. Both limits are
// checked before anything is stored, so a refused request leaves an earlier code usable.
std::string issue_code(Db& w, const std::string& email_norm, const std::string& purpose) {
  int64_t now = now_ms();
  // With older entries gone, the plain COUNT(*) below covers just the last day.
  Query(w, "DELETE FROM mail_log WHERE email_norm = ?1 AND sent_at < ?2")
      .bind(1, email_norm)
      .bind(2, now - kDay)
      .run();
  int64_t last_minute = 0, last_day = 0;
  {
    // The one-minute limit looks at this purpose alone, while the daily count takes in every
    // purpose.
    Query q(w,
            "SELECT COUNT(*) FILTER (WHERE sent_at > ?2 AND purpose = ?3), COUNT(*) "
            "FROM mail_log WHERE email_norm = ?1");
    q.bind(1, email_norm).bind(2, now - kMinute).bind(3, purpose);
    if (q.step()) {
      last_minute = q.i64(0);
      last_day = q.i64(1);
    }
  }
  if (last_minute > 0) throw too_many("发送过于频繁，请稍后再试");
  if (last_day >= kCodesPerDay) throw too_many("今日发送次数已达上限，请明天再试");

  char code[8];
  // Leading zeros are part of the code: 42 is sent as 000042, and the hash is taken over those six
  // characters.
  std::snprintf(code, sizeof code, "%06d", static_cast<int>(random_between(0, 999999)));
  std::string salt = random_hex(8);
  // There is one row per address and purpose, so a new code replaces the earlier one and starts
  // again with no failed tries.
  Query(
      w,
      "INSERT INTO email_codes (email_norm, purpose, salt, code_hash, expires_at, tries, sent_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, 0, ?6) "
      "ON CONFLICT (email_norm, purpose) DO UPDATE SET salt = excluded.salt, "
      "code_hash = excluded.code_hash, expires_at = excluded.expires_at, tries = 0, "
      "sent_at = excluded.sent_at")
      .bind(1, email_norm)
      .bind(2, purpose)
      .bind(3, salt)
      .bind(4, sha256_hex(salt + code))
      .bind(5, now + kCodeLifeMs)
      .bind(6, now)
      .run();
  Query(w, "INSERT INTO mail_log (email_norm, purpose, sent_at) VALUES (?1, ?2, ?3)")
      .bind(1, email_norm)
      .bind(2, purpose)
      .bind(3, now)
      .run();
  return code;
}

namespace {
// A code whose mail was not taken is void, and its place in the send limits is given back.
void take_back_code(App& app, const std::string& email_norm, const std::string& purpose) {
  app.store.write([&](Db& w) {
    Query(w, "DELETE FROM email_codes WHERE email_norm = ?1 AND purpose = ?2")
        .bind(1, email_norm)
        .bind(2, purpose)
        .run();
    // Only the newest entry goes; earlier mails still count toward the limits.
    Query(w,
          "DELETE FROM mail_log WHERE rowid = (SELECT MAX(rowid) FROM mail_log "
          "WHERE email_norm = ?1 AND purpose = ?2)")
        .bind(1, email_norm)
        .bind(2, purpose)
        .run();
  });
}
}  // namespace

// Expects a code that issue_code has already stored. If mailing fails, the rows are withdrawn in a
// write of their own and the same exception goes on to the caller.
void send_code(App& app, const std::string& email, const std::string& email_norm,
               const std::string& purpose, const std::string& code) {
  try {
    app.mailer.send_code(email, purpose, code);
  } catch (const std::exception&) {
    take_back_code(app, email_norm, purpose);
    throw;
  }
}

// A right code is deleted at once, so it works a single time. A wrong one raises tries through w,
// and that count lasts only if the caller's write is committed.
bool check_code(Db& w, const std::string& email_norm, const std::string& purpose,
                const std::string& code) {
  std::string salt, hash;
  int64_t expires_at = 0, tries = 0;
  {
    Query q(w,
            "SELECT salt, code_hash, expires_at, tries FROM email_codes "
            "WHERE email_norm = ?1 AND purpose = ?2");
    q.bind(1, email_norm).bind(2, purpose);
    if (!q.step()) return false;
    salt = q.text(0);
    hash = q.text(1);
    expires_at = q.i64(2);
    tries = q.i64(3);
  }
  // After the fifth wrong try tries is 5, and the code stays locked until issue_code replaces it.
  if (expires_at <= now_ms() || tries >= kCodeTries) return false;
  if (equal_constant_time(sha256_hex(salt + code), hash)) {
    Query(w, "DELETE FROM email_codes WHERE email_norm = ?1 AND purpose = ?2")
        .bind(1, email_norm)
        .bind(2, purpose)
        .run();
    return true;
  }
  Query(w, "UPDATE email_codes SET tries = tries + 1 WHERE email_norm = ?1 AND purpose = ?2")
      .bind(1, email_norm)
      .bind(2, purpose)
      .run();
  return false;
}

DeviceInfo device_info_from(const json& body) {
  DeviceInfo d;
  d.client_id = trim(field_text(body, "device_id"));
  // The id is the one field that must be present, since open_session finds the device by it. The
  // limit is in bytes.
  if (d.client_id.empty() || d.client_id.size() > 128 || !valid_utf8(d.client_id)) {
    throw bad_request("设备信息无效");
  }
  std::string name = trim(field_text(body, "device_name"));
  // Name and type are only descriptive, so bad values are replaced here instead of failing the
  // login.
  d.name = valid_utf8(name) ? clip(name, 64) : "";
  std::string type = trim(field_text(body, "device_type"));
  d.type = (type.empty() || type.size() > 16 || !valid_utf8(type)) ? "web" : type;
  return d;
}

// Reuses the device row of this user and client id, or creates one, and issues a fresh pair of
// tokens. It does not look at user.disabled or user.verified, so callers must settle those first.
json open_session(Db& w, App& app, const UserRow& user, const DeviceInfo& device) {
  int64_t now = now_ms();
  std::string device_id;
  {
    // The lookup uses both ids, so two accounts on one installation have separate device rows and
    // do not end each other's sessions.
    Query q(w, "SELECT id FROM devices WHERE user_id = ?1 AND client_device_id = ?2");
    q.bind(1, user.id).bind(2, device.client_id);
    if (q.step()) device_id = q.text(0);
  }
  if (device_id.empty()) {
    device_id = uuid4();
    Query(
        w,
        "INSERT INTO devices (id, user_id, client_device_id, device_name, device_type, "
        "last_active_at, revoked, watermark, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, 0, ?6)")
        .bind(1, device_id)
        .bind(2, user.id)
        .bind(3, device.client_id)
        .bind(4, device.name)
        .bind(5, device.type)
        .bind(6, now)
        .run();
  } else {
    // A new login from the same installation: earlier tokens die and the device must pull
    // before its pushes count as having seen the server's rows.
    Query(w,
          "UPDATE devices SET device_name = ?2, device_type = ?3, last_active_at = ?4, "
          "revoked = 0, watermark = 0 WHERE id = ?1")
        .bind(1, device_id)
        .bind(2, device.name)
        .bind(3, device.type)
        .bind(4, now)
        .run();
    Query(w, "DELETE FROM tokens WHERE device_id = ?1").bind(1, device_id).run();
  }
  // The plain tokens leave only in the returned object. The table holds their hashes, which
  // authenticate computes again from what the client presents.
  std::string access = random_hex(32);
  std::string refresh = random_hex(32);
  Query ins(w, "INSERT INTO tokens (hash, device_id, kind, expires_at) VALUES (?1, ?2, ?3, ?4)");
  ins.bind(1, sha256_hex(access)).bind(2, device_id).bind(3, "access");
  ins.bind(4, now + app.config.access_ttl_ms).run();
  Query ins2(w, "INSERT INTO tokens (hash, device_id, kind, expires_at) VALUES (?1, ?2, ?3, ?4)");
  ins2.bind(1, sha256_hex(refresh)).bind(2, device_id).bind(3, "refresh");
  ins2.bind(4, now + app.config.refresh_ttl_ms).run();

  json p = json::object();
  p["user_id"] = user.id;
  p["username"] = user.username;
  p["email"] = user.email;
  p["role"] = user.role;
  p["device_id"] = device_id;
  p["access_token"] = access;
  p["refresh_token"] = refresh;
  return p;
}

std::optional<Session> authenticate(App& app, const std::string& access_token) {
  if (access_token.size() > 256) return std::nullopt;
  int64_t now = now_ms();
  std::string hash = sha256_hex(access_token);
  int64_t last_active = 0;
  // The token must be an access token, unexpired, and on a device that is not revoked. A disabled
  // user still gets a Session with the flag set, so the caller has to test it.
  auto s = app.store.read([&](Db& r) -> std::optional<Session> {
    Query q(r,
            "SELECT d.id, d.user_id, d.last_active_at, u.email, u.username, u.role, u.disabled "
            "FROM tokens t JOIN devices d ON d.id = t.device_id JOIN users u ON u.id = d.user_id "
            "WHERE t.hash = ?1 AND t.kind = 'access' AND t.expires_at > ?2 AND d.revoked = 0");
    q.bind(1, hash).bind(2, now);
    if (!q.step()) return std::nullopt;
    Session s;
    s.token_hash = hash;
    s.device_id = q.text(0);
    s.user_id = q.text(1);
    last_active = q.i64(2);
    s.email = q.text(3);
    s.username = q.text(4);
    s.role = q.text(5);
    s.disabled = q.i64(6) != 0;
    return s;
  });
  // Only a note: it never holds the request. While the writer is busy (here or in another
  // process) it is left to the device's next request, which finds it still due.
  if (s && now - last_active > kActivityStepMs) {
    // The last_active_at < ?2 condition keeps a slower request from moving the time backwards.
    app.store.write_unless_busy([&](Db& w) {
      Query(w, "UPDATE devices SET last_active_at = ?2 WHERE id = ?1 AND last_active_at < ?2")
          .bind(1, s->device_id)
          .bind(2, now)
          .run();
    });
  }
  return s;
}

// Repeats the token and device test through the caller's write handle, so a session revoked after
// authenticate ran is stopped before the write goes ahead.
void require_live_session(Db& w, const Session& s) {
  // Expiry is left to the next request's check: a token that runs out in the middle of a request
  // was not revoked.
  Query q(w,
          "SELECT 1 FROM tokens t JOIN devices d ON d.id = t.device_id "
          "WHERE t.hash = ?1 AND t.device_id = ?2 AND d.revoked = 0");
  q.bind(1, s.token_hash).bind(2, s.device_id);
  if (!q.step()) throw unauthorized();
}

// Signs the user out on every device except keep. A keep that matches none of the user's devices
// spares none.
void revoke_devices(Db& w, const std::string& user_id, const std::string& keep) {
  Query(w,
        "DELETE FROM tokens WHERE device_id IN "
        "(SELECT id FROM devices WHERE user_id = ?1 AND id != ?2)")
      .bind(1, user_id)
      .bind(2, keep)
      .run();
  // The rows stay and are only marked; open_session clears the mark at the next login from that
  // installation.
  Query(w, "UPDATE devices SET revoked = 1 WHERE user_id = ?1 AND id != ?2")
      .bind(1, user_id)
      .bind(2, keep)
      .run();
}

}  // namespace merivane::server
