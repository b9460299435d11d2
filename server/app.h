// Everything a route group needs: settings, the database, the mailer and the limiters.
#pragma once

#include "auth/login_guard.h"
#include "auth/mailer.h"
#include "auth/passwords.h"
#include "config.h"
#include "http/api.h"
#include "store/store.h"
#include "util/rate_limit.h"

namespace merivane::server {

inline std::optional<SmtpSettings> smtp_settings(const Config& c) {
  if (c.smtp_url.empty()) return std::nullopt;
  return SmtpSettings{c.smtp_url, c.smtp_from, c.smtp_user, c.smtp_password};
}

struct App {
  explicit App(Config c)
      : config(std::move(c)),
        store(config.db_path, static_cast<size_t>(config.readers)),
        mailer(config.outbox_dir, smtp_settings(config)),
        hasher(config.pwhash_ops, config.pwhash_mem_kib),
        captcha_limiter(config.captcha_per_minute, 60 * 1000),
        login_guard(config.login_failures_max, config.login_failures_per_address,
                    15 * 60 * 1000) {}

  Config config;
  Store store;
  Mailer mailer;
  PasswordHasher hasher;
  RateLimiter captcha_limiter;
  LoginGuard login_guard;
};

// One function per route group; each lives beside the code it serves.
void register_settings_routes(Api& api, App& app);
void register_captcha_routes(Api& api, App& app);
void register_auth_routes(Api& api, App& app);
void register_device_routes(Api& api, App& app);
void register_sync_routes(Api& api, App& app);
void register_workspace_routes(Api& api, App& app);
void register_class_config_routes(Api& api, App& app);
void register_history_routes(Api& api, App& app);
void register_search_routes(Api& api, App& app);
void register_feed_routes(Api& api, App& app);
void register_assistant_routes(Api& api, App& app);
// Serves the built page at "/" (with the single-page fallback); call after every API route.
void register_static_routes(httplib::Server& server, const Api& api, const std::string& web_root);

}  // namespace merivane::server
