// Everything a route group needs: settings, the database, the mailer and the limiters.
#pragma once

#include "auth/login_guard.h"
#include "auth/mailer.h"
#include "auth/passwords.h"
#include "config.h"
#include "http/api.h"
#include "http/connection_server.h"
#include "http/static_routes.h"
#include "store/stored_text.h"
#include "store/store.h"
#include "util/rate_limit.h"

#include <algorithm>
#include <thread>

namespace merivane::server {

inline std::optional<SmtpSettings> smtp_settings(const Config& c) {
  if (c.smtp_url.empty()) return std::nullopt;
  return SmtpSettings{c.smtp_url, c.smtp_from, c.smtp_user, c.smtp_password};
}

// Requests waiting for a password hash hold their workers: together at most half of them, so
// sync always finds one free during a burst of logins.
inline int hashing_threads(const Config& c) {
  int workers = c.threads > 0 ? c.threads : default_worker_count();
  return std::min(PasswordHasher::default_threads(std::thread::hardware_concurrency()),
                  std::max(1, workers / 4));
}
inline int hashes_waiting_at_most(const Config& c) {
  int workers = c.threads > 0 ? c.threads : default_worker_count();
  return std::max(1, workers / 2 - hashing_threads(c));
}

// A reader for every worker: a read never waits for a connection another request holds.
inline int reader_count(const Config& c) {
  if (c.readers > 0) return c.readers;
  return std::min(64, c.threads > 0 ? c.threads : default_worker_count());
}

struct App {
  explicit App(Config c)
      : config(std::move(c)),
        store(config.db_path, static_cast<size_t>(reader_count(config))),
        mailer(config.outbox_dir, smtp_settings(config), config.smtp_timeout_seconds),
        hasher(config.pwhash_ops, config.pwhash_mem_kib, hashing_threads(config),
               hashes_waiting_at_most(config)),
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

// A reply of stored rows (store/stored_text.h): an envelope's data when `type` is empty, else a
// document of that type; whole, or streamed when too large to hold.
inline Reply stored_reply(StoredText text, std::string type = "") {
  if (text.next) {
    return type.empty() ? Reply::streamed(std::move(text.next))
                        : Reply::streamed_document(std::move(type), std::move(text.next));
  }
  return type.empty() ? Reply::raw_json(std::move(text.whole))
                      : Reply::document(200, std::move(type), std::move(text.whole));
}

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

}  // namespace merivane::server
