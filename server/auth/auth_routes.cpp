// Registration, e-mail verification, login, refresh and the password flows. Wrong credentials
// answer 400, never 401: a 401 makes the page refresh its session and repeat the request.
#include "app.h"
#include "auth/accounts.h"
#include "captcha/captcha.h"
#include "util/crypto.h"
#include "util/pause_point.h"
#include "util/text.h"

namespace merivane::server {
namespace {

const char* kBadCode = "验证码错误或已过期";
const char* kBadPassword = "密码需至少 8 位且包含字母和数字";
const char* kBadEmail = "邮箱格式不正确";
const char* kBadCaptcha = "图形验证已失效，请重新验证";
const char* kDisabled = "账户已被停用，请联系管理员";

// A text field; anything else (absent, number, null) is refused with `message`.
std::string text_field(const json& body, const char* key, const char* message) {
  auto it = body.find(key);
  if (it == body.end() || !it->is_string()) throw bad_request(message);
  return it->get<std::string>();
}

std::string email_field(const json& body) {
  std::string email = trim(text_field(body, "email", kBadEmail));
  // The address goes into a mail header as it is.
  if (!email_acceptable(email) || !mail_address_acceptable(email)) throw bad_request(kBadEmail);
  return email;
}

// Uses up the request's captcha id, whatever the rest of the request brings.
void require_captcha(App& app, const json& body) {
  auto it = body.find("captcha_id");
  std::string id = (it != body.end() && it->is_string()) ? it->get<std::string>() : "";
  bool ok = app.store.write([&](Db& w) { return consume_captcha(w, id); });
  if (!ok) throw bad_request(kBadCaptcha);
}

// Runs a write whose refusal must still be stored (a counted try, a logged failure).
template <class F>
void write_then_refuse(App& app, F&& f) {
  std::optional<ApiError> refusal = app.store.write(std::forward<F>(f));
  if (refusal) throw *refusal;
}

std::string local_part(const std::string& email) {
  std::string name = email.substr(0, email.find('@'));
  return name.empty() ? email : name;
}

bool is_admin(const App& app, const std::string& email_norm) {
  for (const auto& a : app.config.admin_emails) {
    if (ascii_lower(trim(a)) == email_norm) return true;
  }
  return false;
}

// Inside a write: whether the user's password is still the one whose hash the request checked
// it against. Hashing runs outside the writer, so a change or reset can be answered between the
// check and the write; the password checked is then a wrong one.
bool password_unchanged(Db& w, const std::string& user_id, const std::string& checked_hash) {
  Query q(w, "SELECT pw_hash FROM users WHERE id = ?1");
  q.bind(1, user_id);
  return q.step() && q.text(0) == checked_hash;
}

Reply session_reply(json payload) {
  Reply r;
  r.data = std::move(payload);
  return r;
}

}  // namespace

void register_auth_routes(Api& api, App& app) {
  api.route(Method::Post, "/auth/register", Access::Public, kSmallBody, [&app](Call& call) {
    const json& body = call.body();
    require_captcha(app, body);
    std::string email = email_field(body);
    std::string password = text_field(body, "password", kBadPassword);
    if (!password_acceptable(password)) throw bad_request(kBadPassword);
    std::string norm = ascii_lower(email);

    auto existing = app.store.read([&](Db& r) { return find_user_by_email(r, norm); });
    if (existing && existing->verified) throw conflict("该邮箱已注册，请直接登录");
    // Hashing is slow on purpose; it runs outside the writer.
    std::string hash = app.hasher.hash(password);
    std::string code = app.store.write([&](Db& w) {
      auto user = find_user_by_email(w, norm);
      if (user && user->verified) throw conflict("该邮箱已注册，请直接登录");
      if (user) {
        Query(w, "UPDATE users SET pw_hash = ?2, email = ?3, username = ?4 WHERE id = ?1")
            .bind(1, user->id)
            .bind(2, hash)
            .bind(3, email)
            .bind(4, local_part(email))
            .run();
      } else {
        Query(w,
              "INSERT INTO users (id, email_norm, email, username, pw_hash, verified, role, "
              "disabled, created_at) VALUES (?1, ?2, ?3, ?4, ?5, 0, ?6, 0, ?7)")
            .bind(1, uuid4())
            .bind(2, norm)
            .bind(3, email)
            .bind(4, local_part(email))
            .bind(5, hash)
            .bind(6, is_admin(app, norm) ? "admin" : "user")
            .bind(7, now_ms())
            .run();
      }
      return issue_code(w, norm, "register");
    });
    // Mail goes out after the write: a slow mail server must not hold every other write.
    send_code(app, email, norm, "register", code);
    return Reply::message("验证码已发送，请查收邮箱");
  });

  api.route(Method::Post, "/auth/verify-email", Access::Public, kSmallBody, [&app](Call& call) {
    const json& body = call.body();
    std::string email = email_field(body);
    std::string code = trim(text_field(body, "code", kBadCode));
    DeviceInfo device = device_info_from(body);
    std::string norm = ascii_lower(email);
    json payload;
    write_then_refuse(app, [&](Db& w) -> std::optional<ApiError> {
      auto user = find_user_by_email(w, norm);
      if (!user || user->verified) return bad_request(kBadCode);
      if (!check_code(w, norm, "register", code)) return bad_request(kBadCode);
      Query(w, "UPDATE users SET verified = 1 WHERE id = ?1").bind(1, user->id).run();
      user->verified = true;
      if (user->disabled) return forbidden(kDisabled);
      payload = open_session(w, app, *user, device);
      return std::nullopt;
    });
    return session_reply(std::move(payload));
  });

  api.route(Method::Post, "/auth/login", Access::Public, kSmallBody, [&app](Call& call) {
    const json& body = call.body();
    require_captcha(app, body);
    std::string email = trim(text_field(body, "email", "邮箱或密码错误"));
    std::string password = text_field(body, "password", "邮箱或密码错误");
    DeviceInfo device = device_info_from(body);
    std::string norm = ascii_lower(email);

    // The try counts as a failure before the password is checked, so parallel tries from one
    // address get no more checks than the limit; a right password takes it back.
    auto ticket = app.login_guard.begin(call.ip(), norm, now_ms());
    if (!ticket) throw too_many("尝试次数过多，请稍后再试");
    auto user = app.store.read([&](Db& r) { return find_user_by_email(r, norm); });
    bool ok = false;
    try {
      if (user) {
        ok = app.hasher.verify(user->pw_hash, password);
      } else {
        app.hasher.verify_dummy(password);
      }
    } catch (const ApiError&) {
      app.login_guard.withdraw(*ticket);  // refused as busy: no password was tried
      throw;
    }
    if (!ok) throw bad_request("邮箱或密码错误");
    app.login_guard.succeeded(*ticket);
    if (!user->verified) throw bad_request("邮箱尚未验证，请在注册页重新获取验证码");
    if (user->disabled) throw forbidden(kDisabled);
    pause_at("login");
    json payload = app.store.write([&](Db& w) {
      if (!password_unchanged(w, user->id, user->pw_hash)) throw bad_request("邮箱或密码错误");
      return open_session(w, app, *user, device);
    });
    return session_reply(std::move(payload));
  });

  api.route(Method::Post, "/auth/refresh", Access::Public, kSmallBody, [&app](Call& call) {
    const json& body = call.body();
    auto it = body.find("refresh_token");
    if (it == body.end() || !it->is_string() || it->get_ref<const std::string&>().empty() ||
        it->get_ref<const std::string&>().size() > 256) {
      throw unauthorized();
    }
    std::string hash = sha256_hex(it->get<std::string>());
    json payload;
    write_then_refuse(app, [&](Db& w) -> std::optional<ApiError> {
      int64_t now = now_ms();
      std::string device_id, user_id;
      {
        Query q(w,
                "SELECT d.id, d.user_id FROM tokens t JOIN devices d ON d.id = t.device_id "
                "WHERE t.hash = ?1 AND t.kind = 'refresh' AND t.expires_at > ?2 "
                "AND d.revoked = 0");
        q.bind(1, hash).bind(2, now);
        if (!q.step()) return unauthorized();
        device_id = q.text(0);
        user_id = q.text(1);
      }
      auto user = find_user_by_id(w, user_id);
      if (!user) return unauthorized();
      if (user->disabled) return forbidden(kDisabled);
      // The refresh token stays the same (tabs share it) and its life starts again.
      Query(w, "UPDATE tokens SET expires_at = ?2 WHERE hash = ?1")
          .bind(1, hash)
          .bind(2, now + app.config.refresh_ttl_ms)
          .run();
      Query(w, "DELETE FROM tokens WHERE device_id = ?1 AND kind = 'access' AND expires_at <= ?2")
          .bind(1, device_id)
          .bind(2, now)
          .run();
      std::string access = random_hex(32);
      Query(w,
            "INSERT INTO tokens (hash, device_id, kind, expires_at) VALUES (?1, ?2, 'access', ?3)")
          .bind(1, sha256_hex(access))
          .bind(2, device_id)
          .bind(3, now + app.config.access_ttl_ms)
          .run();
      Query(w, "UPDATE devices SET last_active_at = ?2 WHERE id = ?1")
          .bind(1, device_id)
          .bind(2, now)
          .run();
      payload = json::object();
      payload["user_id"] = user->id;
      payload["username"] = user->username;
      payload["email"] = user->email;
      payload["role"] = user->role;
      payload["device_id"] = device_id;
      payload["access_token"] = access;
      payload["refresh_token"] = it->get<std::string>();
      return std::nullopt;
    });
    return session_reply(std::move(payload));
  });

  api.route(Method::Post, "/auth/forgot-password", Access::Public, kSmallBody, [&app](Call& call) {
    const json& body = call.body();
    require_captcha(app, body);
    std::string email = email_field(body);
    std::string norm = ascii_lower(email);
    // The answer never says whether the address exists, by what it says or by how long it
    // takes: it comes before the address is looked up. The lookup, the code and its mail follow
    // on the mailer's thread; a throttled address gets no mail, and a failing mail server only
    // shows in the log.
    app.mailer.later("mail kind=reset", [&app, norm] {
      pause_at("forgot-password");
      std::string to, code;
      try {
        app.store.write([&](Db& w) {
          auto user = find_user_by_email(w, norm);
          if (user && user->verified && !user->disabled) {
            to = user->email;
            code = issue_code(w, norm, "reset");
          }
        });
      } catch (const ApiError&) {
        return;
      }
      if (!code.empty()) send_code(app, to, norm, "reset", code);
    });
    return Reply::message("若该邮箱已注册，验证码已发送");
  });

  api.route(Method::Post, "/auth/reset-password", Access::Public, kSmallBody, [&app](Call& call) {
    const json& body = call.body();
    std::string email = email_field(body);
    std::string code = trim(text_field(body, "code", kBadCode));
    std::string password = text_field(body, "new_password", kBadPassword);
    if (!password_acceptable(password)) throw bad_request(kBadPassword);
    std::string norm = ascii_lower(email);
    std::string user_id;
    write_then_refuse(app, [&](Db& w) -> std::optional<ApiError> {
      auto user = find_user_by_email(w, norm);
      if (!user || !check_code(w, norm, "reset", code)) return bad_request(kBadCode);
      user_id = user->id;
      return std::nullopt;
    });
    std::string hash = app.hasher.hash(password);
    app.store.write([&](Db& w) {
      Query(w, "UPDATE users SET pw_hash = ?2 WHERE id = ?1").bind(1, user_id).bind(2, hash).run();
      revoke_devices(w, user_id, "");
    });
    app.login_guard.forget_email(norm);
    return Reply::message("密码已重置，请使用新密码登录");
  });

  api.route(Method::Post, "/auth/change-password", Access::Bearer, kSmallBody, [&app](Call& call) {
    const json& body = call.body();
    std::string old_password = text_field(body, "old_password", "原密码错误");
    std::string new_password =
        text_field(body, "new_password", "新密码需至少 8 位且包含字母和数字");
    const Session& s = call.session();
    auto user = app.store.read([&](Db& r) { return find_user_by_id(r, s.user_id); });
    if (!user) throw unauthorized();
    if (!app.hasher.verify(user->pw_hash, old_password)) throw bad_request("原密码错误");
    if (!password_acceptable(new_password)) throw bad_request("新密码需至少 8 位且包含字母和数字");
    std::string hash = app.hasher.hash(new_password);
    pause_at("change-password");
    app.store.write([&](Db& w) {
      // Of two changes made with the same old password, the first to get here stands.
      if (!password_unchanged(w, s.user_id, user->pw_hash)) throw bad_request("原密码错误");
      require_live_session(w, s);
      Query(w, "UPDATE users SET pw_hash = ?2 WHERE id = ?1")
          .bind(1, s.user_id)
          .bind(2, hash)
          .run();
      // This session keeps its tokens; every other device has to log in again.
      revoke_devices(w, s.user_id, s.device_id);
    });
    return Reply::message("密码已更新");
  });
}

}  // namespace merivane::server
