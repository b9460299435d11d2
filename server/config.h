// Settings of the server, all from command-line flags with safe defaults. No secret is built in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace merivane::server {

struct Config {
  std::string host = "127.0.0.1";
  int port = 8787;         // 0 picks a free port; the chosen one is printed on stdout
  std::string db_path;     // default: $XDG_DATA_HOME/merivane/server.sqlite
  std::string outbox_dir;  // default: $XDG_DATA_HOME/merivane/outbox
  std::string web_root;    // empty: the page is not served
  // Mail: empty url means the outbox. Credentials come from a file or the environment only.
  std::string smtp_url, smtp_from, smtp_user, smtp_password;
  int smtp_timeout_seconds = 5;  // a mail server that takes longer is given up on
  std::vector<std::string> cors_origins = {"*"};
  std::vector<std::string> admin_emails;
  int sync_interval_seconds = 30;
  int64_t access_ttl_ms = 3600LL * 1000;
  int64_t refresh_ttl_ms = 90LL * 24 * 3600 * 1000;
  int captcha_per_minute = 30;  // challenges per client address
  int login_failures_max = 10;  // failed logins per address and e-mail in 15 minutes
  int login_failures_per_address = 30;  // failed logins per address, any e-mail
  bool trust_proxy = false;     // take the client address from X-Forwarded-For
  uint64_t pwhash_ops = 0;      // 0: libsodium's interactive limits
  uint64_t pwhash_mem_kib = 0;
  bool ai_enabled = true;
  int ai_monthly_quota = 100;               // assistant calls per user and calendar month
  std::string time_zone = "Asia/Shanghai";  // what "today" and "this week" mean to the assistant
  int threads = 0;  // request workers; 0: two per core (at least 4, at most 64)
  int readers = 0;  // reader connections to the database; 0: one per request worker (at most 64)
  int head_timeout_seconds = 10;  // a request head, first byte to last, however it trickles
};

// Parses argv; prints usage and exits on --help or a bad flag.
Config parse_args(int argc, char** argv);

}  // namespace merivane::server
