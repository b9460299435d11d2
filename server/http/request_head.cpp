#include "http/request_head.h"

#include <algorithm>
#include <array>
#include <optional>

#include "http/query_text.h"
#include "memory/memory_account.h"

namespace merivane::server {

namespace {

// More digits than this can only be a length over any limit (once leading zeros are gone).
constexpr size_t kMaxLengthDigits = 15;

constexpr std::array<std::string_view, 7> kMethods = {"GET",    "HEAD",  "POST",   "PUT",
                                                      "DELETE", "PATCH", "OPTIONS"};

// Character classes by table: every byte of every head goes through them.
struct CharClasses {
  std::array<bool, 256> tchar{}, host{};
  constexpr CharClasses() {
    for (int c = 0; c < 256; ++c) {
      bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      tchar[c] = alnum || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) !=
                              std::string_view::npos;
      // uri-host [ ":" port ], loosely: what a reg-name, an IP literal and a port are made of.
      host[c] = alnum || std::string_view("-._~!$&'()*+,;=%:[]").find(static_cast<char>(c)) !=
                             std::string_view::npos;
    }
  }
};
constexpr CharClasses kClasses;

bool is_tchar(unsigned char c) { return kClasses.tchar[c]; }

bool is_token(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return is_tchar(c); });
}

// field-vchar, SP, HTAB and obs-text; CR, LF, NUL and the other controls never.
bool is_value_char(unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7f); }

// Visible ASCII: what a request-target is made of.
bool is_target_char(unsigned char c) { return c > 0x20 && c < 0x7f; }

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Whether a comma-separated list of tokens holds `token`, compared without case.
bool list_has(std::string_view list, std::string_view token) {
  while (!list.empty()) {
    size_t comma = list.find(',');
    if (iequals(trim_ows(list.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

bool is_host(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return kClasses.host[static_cast<unsigned char>(c)]; });
}

struct Target {
  std::string path;       // origin-form: absolute path and query
  std::string authority;  // from an absolute-form target, which overrides Host
  bool absolute = false;
};

// The last coding of a Transfer-Encoding list (RFC 9112 §6.1), empty elements skipped.
std::string_view last_coding(std::string_view list) {
  std::string_view last;
  while (true) {
    size_t comma = list.find(',');
    std::string_view item = trim_ows(list.substr(0, comma));
    if (!item.empty()) last = item;
    if (comma == std::string_view::npos) return last;
    list.remove_prefix(comma + 1);
  }
}

// Content-Length by its value: leading zeros say nothing, and a value over `max_body` is just
// that, however many digits it has. nullopt when it is not a number.
std::optional<size_t> length_value(std::string_view value, size_t max_body) {
  if (value.empty() ||
      !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  size_t first = value.find_first_not_of('0');
  if (first == std::string_view::npos) return 0;
  value.remove_prefix(first);
  if (value.size() > kMaxLengthDigits) return max_body + 1;
  return std::stoull(std::string(value));
}

// origin-form as it is; absolute-form (http or https) routed like its path; the asterisk-form
// only for OPTIONS. Anything else is not a target this server serves.
std::optional<Target> read_target(std::string_view t, std::string_view method) {
  if (t.empty() || !std::all_of(t.begin(), t.end(), [](char c) { return is_target_char(c); }) ||
      t.find('#') != std::string_view::npos) {
    return std::nullopt;
  }
  Target out;
  if (t == "*") {
    if (method != "OPTIONS") return std::nullopt;
    out.path = "*";
    return out;
  }
  if (t.front() != '/') {
    size_t sep = t.find("://");
    if (sep == std::string_view::npos) return std::nullopt;
    std::string_view scheme = t.substr(0, sep);
    if (!iequals(scheme, "http") && !iequals(scheme, "https")) return std::nullopt;
    std::string_view rest = t.substr(sep + 3);
    size_t end = rest.find_first_of("/?");
    std::string_view authority = rest.substr(0, end);
    // userinfo in a request target is only ever a way to mislead.
    if (authority.empty() || authority.find('@') != std::string_view::npos || !is_host(authority)) {
      return std::nullopt;
    }
    out.absolute = true;
    out.authority = std::string(authority);
    rest.remove_prefix(authority.size());
    if (rest.empty() || rest.front() == '?') out.path = "/";
    out.path += rest;
  } else {
    out.path = std::string(t);
  }
  return out;
}

// The path of an origin-form target with its percent escapes decoded.
std::string decoded_path(std::string_view target) {
  return percent_decoded(target.substr(0, target.find('?')), false);
}

}  // namespace

RequestHead refused_request(int status, std::string_view origin) {
  RequestHead h;
  h.refusal = status;
  h.keep_alive = false;
  if (!origin.empty()) h.fields.emplace_back("Origin", std::string(origin));
  return h;
}

size_t request_memory(const RequestHead& h) {
  // Its list of fields and every string too long to sit in its own object.
  size_t own = allocated_size(h.fields.capacity() * sizeof(h.fields[0])) + heap_size(h.method) +
               heap_size(h.target) + heap_size(h.path);
  for (const auto& [name, value] : h.fields) own += heap_size(name) + heap_size(value);
  return own;
}

RequestHead read_request_head(std::string_view head, const ConnectionLimits& limits,
                              const BodyLimit& body_limit) {
  const size_t max_body = limits.max_body;
  // Request line: method SP request-target SP HTTP-version CRLF, single spaces.
  size_t line_end = head.find("\r\n");
  if (line_end == std::string_view::npos) return refused_request(400);
  if (line_end + 2 > limits.max_request_line) return refused_request(414);
  std::string_view line = head.substr(0, line_end);
  size_t sp1 = line.find(' ');
  size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) {
    return refused_request(400);
  }
  std::string_view method = line.substr(0, sp1);
  std::string_view target_text = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string_view version = line.substr(sp2 + 1);
  if (!is_token(method)) return refused_request(400);
  if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || version[6] != '.' ||
      version[5] < '0' || version[5] > '9' || version[7] < '0' || version[7] > '9') {
    return refused_request(400);
  }
  // A later minor version of HTTP/1 is read as the highest this server speaks (RFC 9110 §2.5).
  if (version[5] != '1') return refused_request(505);
  const bool http10 = version[7] == '0';
  std::optional<Target> target = read_target(target_text, method);
  if (!target) return refused_request(400);
  if (std::find(kMethods.begin(), kMethods.end(), method) == kMethods.end()) {
    return refused_request(501);
  }

  RequestHead h;
  h.method = std::string(method);
  h.target = std::move(target->path);
  h.path = decoded_path(h.target);
  h.http10 = http10;
  std::string_view host, origin;
  std::string codings;  // several Transfer-Encoding lines make one list
  int hosts = 0, lengths = 0, coding_lines = 0;
  bool compressed = false, close = false, keep_alive = false;
  int status = 0;  // a refusal found once the whole head is known to be well formed

  size_t pos = line_end + 2;
  size_t lines = 0;
  while (true) {
    size_t end = head.find("\r\n", pos);
    if (end == std::string_view::npos) return refused_request(400);
    if (end == pos) {
      if (end + 2 != head.size()) return refused_request(400);  // bytes after the blank line
      break;
    }
    // Each field kept costs memory beyond its bytes (a 4-byte line takes some 64), so their
    // number is bounded, not only the head's size.
    if (++lines > limits.max_fields) return refused_request(431);
    std::string_view field = head.substr(pos, end - pos);
    pos = end + 2;
    // A name runs up to the colon with nothing else in it: whitespace before the colon, a line
    // starting with whitespace (obs-fold) and a line without a colon are all refused.
    size_t colon = field.find(':');
    if (colon == std::string_view::npos) return refused_request(400);
    std::string_view name = field.substr(0, colon);
    std::string_view value = trim_ows(field.substr(colon + 1));
    if (!is_token(name)) return refused_request(400);
    if (!std::all_of(value.begin(), value.end(),
                     [](char c) { return is_value_char(static_cast<unsigned char>(c)); })) {
      return refused_request(400);  // bare CR or LF, NUL or another control inside the value
    }
    if (iequals(name, "Content-Length")) {
      ++lengths;
      std::optional<size_t> length = length_value(value, max_body);
      if (!length) status = 400;
      h.content_length = length.value_or(0);
      continue;
    }
    if (iequals(name, "Transfer-Encoding")) {
      if (coding_lines++ > 0) codings += ',';
      codings.append(value);
      continue;
    }
    if (iequals(name, "Expect")) {
      h.expect_continue = !http10 && iequals(value, "100-continue");
      continue;
    }
    if (iequals(name, "Host")) {
      ++hosts;
      host = value;
      // An absolute-form target names the host itself (RFC 9112 §3.2.2).
      if (target->absolute) continue;
    } else if (iequals(name, "Connection")) {
      close = close || list_has(value, "close");
      keep_alive = keep_alive || list_has(value, "keep-alive");
    } else if (iequals(name, "Content-Encoding")) {
      // A small compressed body could still inflate without bound.
      compressed = compressed || !iequals(value, "identity");
    } else if (iequals(name, "Origin")) {
      origin = value;
    }
    h.fields.emplace_back(std::string(name), std::string(value));
  }

  if (hosts > 1 || (hosts == 0 && !http10) || !is_host(host)) status = 400;
  if (lengths > 1) status = 400;
  if (status == 0 && coding_lines > 0) {
    // Chunked last is a framing this server does not take; anything else, or any transfer
    // coding in HTTP/1.0, leaves where the body ends unknown (RFC 9112 §6.1, §6.3).
    status = !http10 && iequals(last_coding(codings), "chunked") ? 411 : 400;
  }
  if (status == 0 && h.content_length > std::min(max_body, body_limit ? body_limit(h.method, h.path)
                                                                        : max_body)) {
    status = 413;
  }
  if (status == 0 && compressed) status = 415;
  if (status != 0) return refused_request(status, origin);

  if (target->absolute) h.fields.emplace_back("Host", target->authority);
  if (lengths == 1) h.fields.emplace_back("Content-Length", std::to_string(h.content_length));
  h.keep_alive = http10 ? keep_alive && !close : !close;
  return h;
}

}  // namespace merivane::server
