/*
 * Turns the command line into a complete Config, or prints a message with the usage text and ends
 * the process. parse_args goes through argv once and overwrites defaults field by field, with
 * parse_int and split_list turning raw values into checked ones. Rules that span several flags
 * wait until the loop is done: check_smtp judges the mail settings together, and data_dir then
 * fills the paths still empty. A bad value never comes back to the caller, because each check ends
 * in usage_error, which does not return.
 */
#include "config.h"

#include "auth/mailer.h"
#include "util/text.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace merivane::server {
namespace {

// Sent to stdout by --help and to stderr after an error. The defaults and limits quoted here are
// plain text, repeated from the initialisers in config.h and the bounds in parse_args, so a change
// to one needs the other.
const char* kUsage = R"(merivane-server: the Merivane sync server ("/api/v1") and page host.

Flags (all optional):
  --listen HOST:PORT       address to listen on (default 127.0.0.1:8787; port 0 picks a free
                           port and prints "listening on http://HOST:PORT")
  --db PATH                SQLite database (default $XDG_DATA_HOME/merivane/server.sqlite)
  --outbox DIR             where mailed codes are written as .eml files
                           (default $XDG_DATA_HOME/merivane/outbox)
  --web-root DIR           built page to serve at "/" (web/dist); unset: no page
  --smtp-url URL           send mail through this server: smtps://HOST[:PORT], or
                           smtp://HOST[:PORT] which must offer STARTTLS (plain only on loopback);
                           unset: mail goes to the outbox
  --smtp-from ADDRESS      sender address (required with --smtp-url)
  --smtp-credentials FILE  file whose first line is the SMTP user name and second the password;
                           without it MERIVANE_SMTP_USER and MERIVANE_SMTP_PASSWORD are used
  --smtp-timeout SECONDS   time the mail server gets to take a message, connecting
                           included (default 5)
  --cors-origins LIST      comma-separated allowed origins, or * (default *)
  --admin-emails LIST      comma-separated addresses that get the "admin" role
  --sync-interval SECONDS  published sync interval, at least 5 (default 30)
  --access-ttl SECONDS     access token lifetime (default 3600)
  --refresh-ttl-days DAYS  refresh token lifetime, renewed on use (default 90)
  --captcha-per-minute N   captcha challenges per client address per minute (default 30)
  --login-failures N       failed logins with one e-mail from one address in 15 minutes before
                           that address is refused for it (default 10)
  --login-failures-per-address N
                           failed logins from one address (an IPv6 /64), any e-mail, in 15
                           minutes before it is refused (default 30)
  --trust-proxy            take the client address from X-Forwarded-For (behind a proxy only)
  --pwhash-ops N           Argon2id passes (default: libsodium interactive)
  --pwhash-mem-kib N       Argon2id memory in KiB (default: libsodium interactive)
  --ai-off                 switch the assistant off (its calls answer 503)
  --ai-quota N             assistant calls per user and month (default 100)
  --time-zone ZONE         zone the assistant reads dates in (default Asia/Shanghai)
  --threads N              request workers (default two per core, 4 to 64)
  --readers N              reader connections to the database (default one per request
                           worker, at most 64)
  --head-timeout SECONDS   time a client has for a whole request head (default 10)
  --help                   this text
)";

// Exits with 2, where --help exits with 0, so a script can tell the two apart. Callers rely on it
// not returning: they carry on after a failed check without an else or a return.
[[noreturn]] void usage_error(const std::string& msg) {
  std::cerr << "merivane-server: " << msg << "\n\n" << kUsage;
  std::exit(2);
}

// Splits at commas, trims spaces and tabs, and drops blank items: "a, ,b," gives "a" and "b". An
// empty string gives an empty list, so "--cors-origins=" replaces the default "*" with no origins
// at all.
std::vector<std::string> split_list(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream ss(s);
  std::string item;
  while (std::getline(ss, item, ',')) {
    size_t b = item.find_first_not_of(" \t");
    size_t e = item.find_last_not_of(" \t");
    // An item of blanks only has no first non-blank, so b is npos and the item is skipped. For "
    // ab " b is 1 and e is 2, which makes substr(1, 2).
    if (b != std::string::npos) out.push_back(item.substr(b, e - b + 1));
  }
  return out;
}

// Both bounds are inclusive. The flag name is passed in only for the message.
int64_t parse_int(const std::string& flag, const std::string& v, int64_t lo, int64_t hi) {
  try {
    size_t used = 0;
    long long n = std::stoll(v, &used);
    // stoll stops at the first character that is not a digit: "30s" yields 30 with used at 2 of 3,
    // which is refused here. This throw lands in the catch below, together with stoll's own for
    // text without digits or a number too large, so all failures give one message.
    if (used != v.size() || n < lo || n > hi) throw std::out_of_range(v);
    return n;
  } catch (...) {
    usage_error(flag + " expects a whole number from " + std::to_string(lo) + " to " +
                std::to_string(hi));
  }
}

// First line: user name; second: password. Read at start, never echoed.
void read_smtp_credentials(const std::string& path, Config& c) {
  std::ifstream in(path);
  if (!in) usage_error("--smtp-credentials: cannot read " + path);
  std::getline(in, c.smtp_user);
  std::getline(in, c.smtp_password);
  // getline removes the line feed but leaves the carriage return of a file with CRLF line ends,
  // which would otherwise become part of the name and password. Trailing spaces are kept, as a
  // password may end in one.
  for (std::string* s : {&c.smtp_user, &c.smtp_password}) {
    while (!s->empty() && (s->back() == '\r' || s->back() == '\n')) s->pop_back();
  }
  if (c.smtp_user.empty()) usage_error("--smtp-credentials: the first line must hold the user");
}

// Runs after all flags are read, so their order on the command line does not matter.
void check_smtp(Config& c, const std::string& credentials_file) {
  if (c.smtp_url.empty()) {
    // Without a server these two would have no effect and mail would go to the outbox, so a
    // forgotten --smtp-url stops the start instead of passing unnoticed.
    if (!c.smtp_from.empty() || !credentials_file.empty()) {
      usage_error("--smtp-from and --smtp-credentials need --smtp-url");
    }
    return;
  }
  // Without "://" find returns npos and the whole text is taken as the scheme; the next test then
  // refuses it, so the later offset of 3 is only used when the separator is there.
  std::string scheme = ascii_lower(c.smtp_url.substr(0, c.smtp_url.find("://")));
  if (c.smtp_url.find("://") == std::string::npos || (scheme != "smtp" && scheme != "smtps")) {
    usage_error("--smtp-url expects smtps://HOST[:PORT] or smtp://HOST[:PORT]");
  }
  std::string authority = c.smtp_url.substr(c.smtp_url.find("://") + 3);
  authority = authority.substr(0, authority.find('/'));
  // Command lines can show up in process listings, so a user and password in the URL are refused;
  // the message does not repeat the URL.
  if (authority.find('@') != std::string::npos) {
    usage_error("--smtp-url must not hold credentials; use --smtp-credentials or the environment");
  }
  if (!mail_address_acceptable(c.smtp_from)) usage_error("--smtp-url needs --smtp-from ADDRESS");
  // The file wins outright: when it is given, the environment is not consulted, even for a missing
  // password.
  if (!credentials_file.empty()) {
    read_smtp_credentials(credentials_file, c);
  } else {
    const char* user = std::getenv("MERIVANE_SMTP_USER");
    const char* password = std::getenv("MERIVANE_SMTP_PASSWORD");
    // getenv returns null for an unset variable, and a std::string must not be built from null.
    // Unlike the file, the environment may leave the user empty.
    c.smtp_user = user ? user : "";
    c.smtp_password = password ? password : "";
  }
}

// With HOME=/home/u and no XDG_DATA_HOME this gives /home/u/.local/share/merivane. With neither,
// the path is relative to the working directory. A variable that is set but empty counts as unset.
std::string data_dir() {
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::string(x) + "/merivane";
  if (const char* h = std::getenv("HOME"); h && *h)
    return std::string(h) + "/.local/share/merivane";
  return "merivane-data";
}

}  // namespace

// A flag given twice keeps its last value, since each one simply overwrites its field.
Config parse_args(int argc, char** argv) {
  Config c;
  std::string smtp_credentials;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    if (flag == "--help" || flag == "-h") {
      std::cout << kUsage;
      std::exit(0);
    }
    // Switches are matched before a value is looked for, or they would swallow the next argument.
    // "--trust-proxy=1" does not match here, is split below and ends as an unknown flag.
    if (flag == "--trust-proxy") {
      c.trust_proxy = true;
      continue;
    }
    if (flag == "--ai-off") {
      c.ai_enabled = false;
      continue;
    }
    std::string value;
    // Accepts "--db=PATH" as well as "--db PATH". The split is at the first "=", so the value may
    // contain more of them.
    if (auto eq = flag.find('='); eq != std::string::npos && flag.rfind("--", 0) == 0) {
      // The value must be copied out before flag is shortened, because both come from the same
      // string.
      value = flag.substr(eq + 1);
      flag = flag.substr(0, eq);
    } else {
      // The name has not been checked yet, so an unknown flag in last place is reported as lacking
      // a value.
      if (i + 1 >= argc) usage_error("missing value for " + flag);
      value = argv[++i];
    }
    if (flag == "--listen") {
      // The last colon separates the port, since an IPv6 host has colons of its own: "[::1]:8787"
      // gives "[::1]" and 8787, and the brackets are then removed to leave "::1".
      auto colon = value.rfind(':');
      if (colon == std::string::npos) usage_error("--listen expects HOST:PORT");
      c.host = value.substr(0, colon);
      if (c.host.size() > 2 && c.host.front() == '[' && c.host.back() == ']') {
        c.host = c.host.substr(1, c.host.size() - 2);
      }
      c.port = static_cast<int>(parse_int(flag, value.substr(colon + 1), 0, 65535));
    } else if (flag == "--db") {
      c.db_path = value;
    } else if (flag == "--smtp-url") {
      c.smtp_url = value;
    } else if (flag == "--smtp-from") {
      c.smtp_from = value;
    } else if (flag == "--smtp-credentials") {
      smtp_credentials = value;
    } else if (flag == "--smtp-timeout") {
      c.smtp_timeout_seconds = static_cast<int>(parse_int(flag, value, 1, 300));
    } else if (flag == "--outbox") {
      c.outbox_dir = value;
    } else if (flag == "--web-root") {
      c.web_root = value;
    } else if (flag == "--cors-origins") {
      c.cors_origins = split_list(value);
    } else if (flag == "--admin-emails") {
      c.admin_emails = split_list(value);
    } else if (flag == "--sync-interval") {
      c.sync_interval_seconds = static_cast<int>(parse_int(flag, value, 5, 86400));
    } else if (flag == "--access-ttl") {
      // Seconds in, milliseconds stored. The upper bound of 30 days is 2,592,000,000 ms, too large
      // for 32 bits, so the sum stays in int64_t.
      c.access_ttl_ms = parse_int(flag, value, 60, 30LL * 86400) * 1000;
    } else if (flag == "--refresh-ttl-days") {
      c.refresh_ttl_ms = parse_int(flag, value, 1, 3650) * 86400LL * 1000;
    } else if (flag == "--captcha-per-minute") {
      c.captcha_per_minute = static_cast<int>(parse_int(flag, value, 1, 1000000));
    } else if (flag == "--login-failures") {
      c.login_failures_max = static_cast<int>(parse_int(flag, value, 1, 1000000));
    } else if (flag == "--login-failures-per-address") {
      c.login_failures_per_address = static_cast<int>(parse_int(flag, value, 1, 1000000));
    } else if (flag == "--pwhash-ops") {
      // The lower bound is 1 because 0 in Config stands for libsodium's own limit; leaving the
      // flag out is how to get that.
      c.pwhash_ops = static_cast<uint64_t>(parse_int(flag, value, 1, 100));
    } else if (flag == "--pwhash-mem-kib") {
      // The upper bound is 4,194,304 KiB, which is 4 GiB.
      c.pwhash_mem_kib = static_cast<uint64_t>(parse_int(flag, value, 8, 4 * 1024 * 1024));
    } else if (flag == "--ai-quota") {
      c.ai_monthly_quota = static_cast<int>(parse_int(flag, value, 0, 1000000));
    } else if (flag == "--time-zone") {
      // A name of the system's zone database only: it becomes the process's TZ.
      if (value.empty() || value.find("..") != std::string::npos || value[0] == '/' ||
          !std::filesystem::is_regular_file("/usr/share/zoneinfo/" + value)) {
        // A directory such as "Asia" is refused too, as only a regular file passes.
        usage_error("--time-zone expects a zone name such as Asia/Shanghai");
      }
      c.time_zone = value;
    } else if (flag == "--threads") {
      // Goes beyond the 64 that caps the automatic choice; 0, which asks for that choice, cannot
      // be typed.
      c.threads = static_cast<int>(parse_int(flag, value, 2, 1024));
    } else if (flag == "--head-timeout") {
      c.head_timeout_seconds = static_cast<int>(parse_int(flag, value, 1, 300));
    } else if (flag == "--readers") {
      c.readers = static_cast<int>(parse_int(flag, value, 1, 64));
    } else {
      usage_error("unknown flag " + flag);
    }
  }
  check_smtp(c, smtp_credentials);
  // Tested for emptiness rather than for the flag, so "--db=" also gets the default. The outbox is
  // settled on its own and does not follow a custom database path.
  if (c.db_path.empty()) c.db_path = data_dir() + "/server.sqlite";
  if (c.outbox_dir.empty()) c.outbox_dir = data_dir() + "/outbox";
  return c;
}

}  // namespace merivane::server
