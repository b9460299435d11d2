#include "http/body_limits.h"

#include <httplib.h>

#include <limits>
#include <regex>
#include <string>
#include <vector>

namespace merivane::server {
namespace {

constexpr size_t KiB = 1024;
constexpr size_t kLargest = std::numeric_limits<size_t>::max();  // ConnectionLimits::max_body
// A body no route reads (a client's habit, or the path is unknown): read and passed over.
constexpr size_t kUnread = 4 * KiB;

struct RouteBody {
  std::string_view method;
  std::string_view pattern;  // relative to /api/v1, as the route is registered
  size_t limit;
};

// Every route that reads a body. Credentials, codes, names and ids are a few fields of text.
constexpr RouteBody kRoutes[] = {
    {"POST", "/captcha/verify", 4 * KiB},
    {"POST", "/auth/register", 4 * KiB},
    {"POST", "/auth/verify-email", 4 * KiB},
    {"POST", "/auth/login", 4 * KiB},
    {"POST", "/auth/refresh", 4 * KiB},
    {"POST", "/auth/forgot-password", 4 * KiB},
    {"POST", "/auth/reset-password", 4 * KiB},
    {"POST", "/auth/change-password", 4 * KiB},
    {"PUT", "/devices/me", 4 * KiB},
    {"POST", "/sub-accounts", 4 * KiB},
    {"POST", "/shares", 4 * KiB},
    {"POST", "/shares/([^/]+)/accept", 4 * KiB},
    {"POST", "/shares/([^/]+)/decline", 4 * KiB},
    {"POST", "/history/([0-9]{1,18})/restore", 4 * KiB},
    {"POST", "/feed/token", 4 * KiB},
    {"POST", "/ai/weekly-summary", 4 * KiB},
    // The last revision the device holds.
    {"POST", "/sync/pull", 4 * KiB},
    // 2000 characters, each up to six bytes as a JSON escape.
    {"POST", "/ai/parse", 16 * KiB},
    // At most 50 periods of a few fields each.
    {"PUT", "/class-config", 64 * KiB},
    // Up to 500 records of up to 256 KiB each: as much as the server takes at all.
    {"POST", "/sync/push", kLargest},
};

constexpr std::string_view kPrefix = "/api/v1";

// The patterns with captures, compiled once.
struct Compiled {
  const RouteBody* route;
  std::string_view literal;  // what any match starts with
  std::regex re;
};

const std::vector<Compiled>& compiled() {
  static const std::vector<Compiled> out = [] {
    std::vector<Compiled> v;
    for (const auto& r : kRoutes) {
      size_t open = r.pattern.find('(');
      if (open == std::string_view::npos) continue;
      v.push_back({&r, r.pattern.substr(0, open), std::regex(std::string(r.pattern))});
    }
    return v;
  }();
  return out;
}

}  // namespace

size_t route_body_limit(std::string_view method, std::string_view target, size_t max_body) {
  std::string_view raw = target.substr(0, target.find('?'));
  std::string path = httplib::detail::decode_url(std::string(raw), false);
  if (path.compare(0, kPrefix.size(), kPrefix) != 0) return std::min(kUnread, max_body);
  std::string_view rest = std::string_view(path).substr(kPrefix.size());
  for (const auto& r : kRoutes) {
    if (r.method == method && r.pattern == rest) return std::min(r.limit, max_body);
  }
  for (const auto& c : compiled()) {
    if (c.route->method != method || rest.substr(0, c.literal.size()) != c.literal) continue;
    if (std::regex_match(rest.begin(), rest.end(), c.re)) return std::min(c.route->limit, max_body);
  }
  return std::min(kUnread, max_body);
}

std::optional<size_t> body_limit_of(std::string_view method, std::string_view pattern) {
  for (const auto& r : kRoutes) {
    if (r.method == method && r.pattern == pattern) return r.limit;
  }
  return std::nullopt;
}

}  // namespace merivane::server
