#include "http/api.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <memory>
#include <stdexcept>

#include "http/json_text.h"
#include "http/query_text.h"
#include "util/try_later.h"
#include "util/text.h"

namespace merivane::server {
namespace {

constexpr const char* kJsonType = "application/json; charset=utf-8";
// What allowed_methods() says of a path no route has.
constexpr const char* kOnlyOptions = "OPTIONS";
constexpr int kMaxDepth = 64;
// A body's values: one for every 16 bytes of it, and never fewer than this many. Records as the
// page writes them take 15 to 30 bytes a value; a body of a few values wrapped in as little text
// as JSON allows ([] is three bytes) would take over twenty times its size in memory.
constexpr size_t kBytesPerValue = 16;
constexpr size_t kMinValues = 64 * 1024;

ApiError make_error(int status, const char* code, std::string message) {
  return ApiError{status, code, std::move(message), std::nullopt};
}

// The token of an Authorization header ("Bearer <token>"), or empty.
std::string bearer_token(const std::string& header) {
  if (header.size() > 7 && ascii_lower(header.substr(0, 7)) == "bearer ") {
    return trim(header.substr(7));
  }
  return {};
}

ApiError disabled_account() { return forbidden("账户已被停用，请联系管理员"); }

bool is_json_type(const std::string& type) {
  std::string t = ascii_lower(type);
  return t.rfind("application/json", 0) == 0;
}

std::string fallback_message(int status) {
  switch (status) {
    case 400:
      return "请求格式错误";
    case 401:
      return "登录已过期，请重新登录";
    case 403:
      return "没有权限";
    case 404:
      return "接口不存在";
    case 405:
      return "不支持的请求方法";
    case 411:
      return "请求须带 Content-Length，不支持分块传输";
    case 413:
      return "请求内容过大";
    case 414:
      return "请求地址过长";
    case 415:
      return "请求内容必须是 JSON";
    case 431:
      return "请求头过大";
    case 501:
      return "不支持的请求方法";
    case 505:
      return "不支持的 HTTP 版本";
    default:
      return status >= 500 ? "服务器内部错误，请稍后重试" : "请求失败，请重试";
  }
}

std::string fallback_code(int status) {
  switch (status) {
    case 400:
      return "VALIDATION";
    case 401:
      return "UNAUTHORIZED";
    case 403:
      return "FORBIDDEN";
    case 404:
      return "NOT_FOUND";
    case 405:
      return "METHOD_NOT_ALLOWED";
    case 413:
      return "PAYLOAD_TOO_LARGE";
    case 414:
      return "URI_TOO_LONG";
    case 411:
      return "LENGTH_REQUIRED";
    case 415:
      return "UNSUPPORTED_MEDIA_TYPE";
    case 431:
      return "HEADERS_TOO_LARGE";
    case 501:
      return "NOT_IMPLEMENTED";
    case 505:
      return "VERSION_NOT_SUPPORTED";
    default:
      return status >= 500 ? "INTERNAL" : "BAD_REQUEST";
  }
}

}  // namespace

ApiError bad_request(std::string m) { return make_error(400, "VALIDATION", std::move(m)); }
ApiError unauthorized() { return make_error(401, "UNAUTHORIZED", "登录已过期，请重新登录"); }
ApiError forbidden(std::string m) { return make_error(403, "FORBIDDEN", std::move(m)); }
ApiError not_found(std::string m) { return make_error(404, "NOT_FOUND", std::move(m)); }
ApiError conflict(std::string m) { return make_error(409, "CONFLICT", std::move(m)); }
ApiError too_many(std::string m) { return make_error(429, "RATE_LIMITED", std::move(m)); }
ApiError busy() { return make_error(503, "BUSY", "服务器繁忙，请稍后重试"); }

namespace {

// The status of a request that failed otherwise than by an ApiError, in a route or on the way
// to one: 503 when the work found no room in the memory budget (NoRoom, memory_account.h), as
// any request the budget has no room for, or the database was locked past its wait (a backup
// holding the write lock), so the client tries again later (TryLater); else 500. The cause is
// logged, but for want of room.
int failure_status(const std::string& method, const std::string& path, const std::exception& e) {
  if (dynamic_cast<const NoRoom*>(&e) != nullptr) return 503;
  std::cerr << "error: " << method << " " << path << ": " << e.what() << std::endl;
  return dynamic_cast<const TryLater*>(&e) != nullptr ? 503 : 500;
}

ApiError failure(const std::string& method, const std::string& path, const std::exception& e) {
  if (failure_status(method, path, e) == 503) return busy();
  return make_error(500, "INTERNAL", fallback_message(500));
}

std::string error_text(const ApiError& e) {
  json body = json::object();
  body["data"] = e.data ? *e.data : json(nullptr);
  body["message"] = e.message;
  body["error_code"] = e.code;
  return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

void write_error(Response& res, const ApiError& e) {
  res.status = e.status;
  res.set_text(error_text(e), kJsonType);
}

// The reply's body as the connection sends it: text whole, or a source of pieces.
void write_body(Response& res, Reply& r) {
  if (r.stream) {
    // An envelope around the pieces, unless the reply is a document of its own. A piece stays
    // until the next is asked for: the connection sends it from where it lies.
    const bool envelope = r.content_type.empty();
    res.status = 200;
    res.set_chunked_source(
        envelope ? kJsonType : r.content_type,
        [next = std::move(r.stream), envelope, started = false, piece = std::string()](
            std::string_view& out, bool& last) mutable {
          piece.clear();
          if (!started && envelope) piece = "{\"data\":";
          started = true;
          try {
            last = next(piece);
          } catch (const std::exception& e) {
            // The head is out: all that is left is to cut the reply short.
            std::cerr << "error: streaming a reply: " << e.what() << std::endl;
            return false;
          }
          if (last && envelope) piece += '}';
          out = piece;
          return true;
        });
    return;
  }
  if (r.source) {
    res.status = r.status;
    res.set_source(r.length, r.content_type, std::move(r.source));
    return;
  }
  if (!r.content_type.empty()) {
    res.status = r.status;
    res.set_text(std::move(r.raw), r.content_type);
    return;
  }
  if (!r.pieces.empty()) {
    // The envelope as pieces of its own around them; each piece goes once it is sent, that is
    // when the next is asked for (the connection sends a piece from where it lies).
    auto pieces = std::make_shared<std::vector<std::string>>();
    pieces->reserve(r.pieces.size() + 2);
    pieces->push_back("{\"data\":");
    for (auto& p : r.pieces) {
      if (!p.empty()) pieces->push_back(std::move(p));
    }
    pieces->push_back("}");
    size_t length = 0;
    for (const auto& p : *pieces) length += p.size();
    res.status = 200;
    res.set_source(length, kJsonType,
                   [pieces, next = size_t{0}](std::string_view& out, bool& last) mutable {
                     if (next > 0) std::string().swap((*pieces)[next - 1]);
                     if (next == pieces->size()) return false;
                     out = (*pieces)[next++];
                     last = next == pieces->size();
                     return true;
                   });
    return;
  }
  std::string out;
  if (!r.raw.empty()) {
    // Wrapped where it lies (a copy would hold it twice).
    out = std::move(r.raw);
    out.insert(0, "{\"data\":");
    out += '}';
  } else {
    json body = json::object();
    body["data"] = r.data;
    out = body.dump(-1, ' ', false, json::error_handler_t::replace);
  }
  res.status = 200;
  res.set_text(std::move(out), kJsonType);
}

void write_reply(Response& res, Reply r) {
  write_body(res, r);
  for (auto& [name, value] : r.fields) res.add_field(name, std::move(value));
}

}  // namespace

std::optional<int64_t> as_int64(const json& v) {
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_float()) {
    double d = v.get<double>();
    // 2^63 is exactly representable; anything from it upwards does not fit.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0) || d != std::trunc(d)) {
      return std::nullopt;
    }
    return static_cast<int64_t>(d);
  }
  return std::nullopt;
}

json parse_body(const std::string& raw, const std::string& content_type, MemoryAccount& memory) {
  bool blank = std::all_of(raw.begin(), raw.end(),
                           [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
  if (blank) return json::object();
  if (!content_type.empty() && !is_json_type(content_type)) {
    throw make_error(415, "UNSUPPORTED_MEDIA_TYPE", "请求内容必须是 JSON");
  }
  // The parser takes a NUL for the end of its input and would ignore whatever follows it; JSON
  // text never holds one unescaped, so the body is simply not JSON.
  if (raw.find('\0') != std::string::npos) throw bad_request("请求数据不是有效的 JSON");
  JsonBounds bounds;
  bounds.max_depth = kMaxDepth;
  bounds.max_values = std::max(kMinValues, raw.size() / kBytesPerValue);
  bounds.hold = [&memory](size_t bytes) { return memory.take(bytes); };
  bounds.give = [&memory](size_t bytes) { memory.give(bytes); };
  JsonRefusal refusal = JsonRefusal::None;
  json parsed = parse_json(raw, bounds, &refusal);
  switch (refusal) {
    case JsonRefusal::None:
      break;
    case JsonRefusal::TooDeep:
      throw bad_request("请求数据层级过深");
    case JsonRefusal::TooManyValues:
      throw bad_request("请求数据的项数过多");
    case JsonRefusal::NoRoom:
      throw busy();
    case JsonRefusal::NotJson:
      throw bad_request("请求数据不是有效的 JSON");
  }
  if (!parsed.is_object()) throw bad_request("请求数据必须是 JSON 对象");
  return parsed;
}

Reply Reply::refusal(const ApiError& e) {
  return document(e.status, kJsonType, error_text(e));
}

std::optional<std::string> Call::query(std::string_view name) const {
  return query_value(head_.target, name);
}

std::string Call::header(std::string_view name) const {
  for (const auto& [field, value] : head_.fields) {
    if (field.size() == name.size() && ascii_lower(field) == ascii_lower(std::string(name))) {
      return value;
    }
  }
  return {};
}

std::string Call::header_list(std::string_view name) const {
  std::string out;
  for (const auto& [field, value] : head_.fields) {
    if (field.size() != name.size() || ascii_lower(field) != ascii_lower(std::string(name))) {
      continue;
    }
    if (!out.empty()) out += ", ";
    out += value;
  }
  return out;
}

const json& Call::body() {
  if (!body_) body_ = parse_body(raw_body_, header("Content-Type"), memory_);
  return *body_;
}

void Call::hold(size_t bytes) {
  if (!memory_.take(bytes)) throw busy();
}

Api::Api(ConnectionServer& server, CorsPolicy cors, bool trust_proxy, Authenticator auth,
         BearerScope bearer_scope)
    : server_(server),
      cors_(std::move(cors)),
      trust_proxy_(trust_proxy),
      auth_(std::move(auth)),
      bearer_scope_(std::move(bearer_scope)) {
  server_.check_logins_with([this](const RequestHead& head) { return check_login(head); });
}

LoginVerdict Api::check_login(const RequestHead& head) const {
  std::string token;
  for (const auto& [name, value] : head.fields) {
    if (ascii_lower(name) == "authorization") token = bearer_token(value);
  }
  if (token.empty()) return {401, {}};
  std::optional<Session> s = auth_(token);
  if (!s) return {401, {}};
  if (s->disabled) return {403, {}};
  return {0, s->user_id};
}

std::string Api::client_ip(const ServedRequest& served) const {
  const RequestHead& head = served.head;
  const auto xff_field =
      std::find_if(head.fields.begin(), head.fields.end(),
                   [](const auto& f) { return ascii_lower(f.first) == "x-forwarded-for"; });
  if (trust_proxy_ && xff_field != head.fields.end()) {
    // The proxy appends the address it saw; earlier entries come from the client and can lie.
    const std::string& xff = xff_field->second;
    auto comma = xff.rfind(',');
    std::string last = trim(comma == std::string::npos ? xff : xff.substr(comma + 1));
    if (!last.empty()) return last;
  }
  return served.remote_ip;
}

void Api::apply_cors(const RequestHead& head, Response& res) const {
  if (res.has_field("Access-Control-Allow-Origin")) return;
  bool any = std::find(cors_.origins.begin(), cors_.origins.end(), "*") != cors_.origins.end();
  if (any) {
    res.set_field("Access-Control-Allow-Origin", "*");
  } else {
    std::string origin;
    for (const auto& [name, value] : head.fields) {
      if (ascii_lower(name) == "origin") {
        origin = value;
        break;
      }
    }
    if (!origin.empty() &&
        std::find(cors_.origins.begin(), cors_.origins.end(), origin) != cors_.origins.end()) {
      res.set_field("Access-Control-Allow-Origin", origin);
    }
    res.set_field("Vary", "Origin");
  }
}

void Api::route(Method method, const std::string& pattern, Access access, RouteHandler handler) {
  if (method == Method::Post || method == Method::Put) {
    throw std::logic_error("a route that reads a body needs its limit: " + pattern);
  }
  add(method, pattern, access, kUnreadBody, std::move(handler));
}

void Api::route(Method method, const std::string& pattern, Access access, size_t body_limit,
                RouteHandler handler) {
  if (method != Method::Post && method != Method::Put) {
    throw std::logic_error("only a POST or PUT route reads a body: " + pattern);
  }
  // A larger body is read only once the head's token was checked (check_login), and only a
  // route that needs one may take it.
  if (access == Access::Public && body_limit > server_.limits().anonymous_body) {
    throw std::logic_error("a public route takes a body over the anonymous limit: " + pattern);
  }
  add(method, pattern, access, body_limit, std::move(handler));
}

void Api::pages(RouteHandler handler) {
  pages_ = [handler = std::move(handler)](Call& call, Response& res) {
    try {
      write_reply(res, handler(call));
    } catch (const ApiError& e) {
      write_error(res, e);
    }
  };
}

void Api::add(Method method, const std::string& pattern, Access access, size_t body_limit,
              RouteHandler handler) {
  auto wrapped = [this, access, handler = std::move(handler)](Call& call, Response& res) {
    serve_route(call, res, access, handler);
  };
  routes_.push_back({method, RoutePattern(std::string(kPrefix) + pattern), body_limit,
                     std::move(wrapped)});
}

void Api::serve_route(Call& call, Response& res, Access access,
                      const RouteHandler& handler) const {
  try {
    if (access == Access::Public) {
      write_reply(res, handler(call));
      return;
    }
    // Public routes ignore Authorization entirely: the page sends a possibly stale token.
    std::string token = bearer_token(call.header("Authorization"));
    if (token.empty()) throw unauthorized();
    Reply reply;
    auto serve = [&] {
      std::optional<Session> s = auth_(token);
      if (!s) throw unauthorized();
      // Sync treats 403 as "retrying will not help" and shows its banner.
      if (s->disabled) throw disabled_account();
      // From here on the request counts in its user's share of the budget: one that already
      // holds it all waits, and everyone else is served.
      if (!call.memory().share_as(s->user_id)) throw busy();
      call.set_session(std::move(*s));
      reply = handler(call);
    };
    if (bearer_scope_) {
      bearer_scope_(serve);
    } else {
      serve();
    }
    write_reply(res, std::move(reply));
  } catch (const ApiError& e) {
    write_error(res, e);
  } catch (const std::exception& e) {
    write_error(res, failure(call.method(), call.path(), e));
  }
}

const Api::Route* Api::find(Method method, std::string_view path,
                            std::vector<std::string>& captures) const {
  for (const Route& r : routes_) {
    if (r.method != method) continue;
    if (auto found = r.pattern.match(path)) {
      captures = std::move(*found);
      return &r;
    }
  }
  return nullptr;
}

size_t Api::body_limit(std::string_view method, std::string_view path) const {
  std::optional<Method> m = method == "POST"  ? std::optional(Method::Post)
                            : method == "PUT" ? std::optional(Method::Put)
                                              : std::nullopt;
  std::vector<std::string> captures;
  const Route* r = m ? find(*m, path, captures) : nullptr;
  return r != nullptr ? r->body_limit : kUnreadBody;
}

namespace {

bool is_api_path(std::string_view path) {
  std::string_view prefix = Api::kPrefix;
  return path.substr(0, prefix.size()) == prefix &&
         (path.size() == prefix.size() || path[prefix.size()] == '/');
}

std::optional<Method> method_of(std::string_view m) {
  if (m == "GET" || m == "HEAD") return Method::Get;
  if (m == "POST") return Method::Post;
  if (m == "PUT") return Method::Put;
  if (m == "DELETE") return Method::Delete;
  return std::nullopt;
}

}  // namespace

void Api::serve(const ServedRequest& served, Response& res) const {
  const RequestHead& head = served.head;
  apply_cors(head, res);
  const int status = head.refusal;
  // Every request the connection layer refused (request_head.h, request_reading.h): a malformed
  // or ambiguous head, one too large or of too many fields, a chunked or compressed body, one
  // over its route's limit or over the anonymous limit without a valid token (check_login), all
  // refused from the head before any byte of the body is read; or a head or body the memory
  // budget had no room for. The connection closes after the reply.
  if (status == 503) {
    write_error(res, busy());
  } else if (status == 403) {
    // The one refusal of a valid token a head decides (check_login).
    write_error(res, disabled_account());
  } else if (status == 415) {
    // The one media type refusal a head decides: a small compressed body could still inflate
    // without bound.
    write_error(res, make_error(415, "UNSUPPORTED_MEDIA_TYPE", "请求内容不能压缩"));
  } else if (status != 0) {
    write_error(res, make_error(status, fallback_code(status).c_str(), fallback_message(status)));
  }
  if (status != 0) return;

  const bool api = is_api_path(head.path);
  // A GET of the API may count or write (a captcha challenge is made and counted, a token check
  // notes the device's activity), and no client of it asks for a head alone: HEAD is refused
  // there rather than run as a GET whose body goes unsent. A path no route has is unknown to
  // it as to a GET.
  if (head.method == "HEAD" && api) {
    const std::string allow = allowed_methods(head.path);
    if (allow == kOnlyOptions) {
      write_error(res, make_error(404, "NOT_FOUND", fallback_message(404)));
      return;
    }
    res.set_field("Allow", allow);
    write_error(res, make_error(405, fallback_code(405).c_str(), fallback_message(405)));
    return;
  }
  if (head.method == "OPTIONS" && api) {
    res.set_field("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS");
    res.set_field("Access-Control-Allow-Headers", "Authorization, Content-Type");
    res.set_field("Access-Control-Max-Age", "86400");
    Call call(served, {}, client_ip(served));
    if (ascii_lower(call.header("Access-Control-Request-Private-Network")) == "true") {
      res.set_field("Access-Control-Allow-Private-Network", "true");
    }
    res.status = 204;
    return;
  }
  std::optional<Method> method = method_of(head.method);
  std::vector<std::string> captures;
  const Route* route = method && api ? find(*method, head.path, captures) : nullptr;
  try {
    Call call(served, std::move(captures), client_ip(served));
    if (route != nullptr) {
      route->serve(call, res);
    } else if (method == Method::Get && !api && pages_) {
      pages_(call, res);
    } else {
      write_error(res, make_error(404, "NOT_FOUND", fallback_message(404)));
    }
  } catch (const std::exception& e) {
    res = Response();
    apply_cors(head, res);
    write_error(res, failure(head.method, head.path, e));
  }
}

std::string Api::allowed_methods(std::string_view path) const {
  // kOnlyOptions when no route has the path.
  static constexpr const char* kNames[] = {"GET", "POST", "PUT", "DELETE"};
  std::string out;
  for (Method m : {Method::Get, Method::Post, Method::Put, Method::Delete}) {
    std::vector<std::string> captures;
    if (find(m, path, captures) == nullptr) continue;
    out += kNames[static_cast<int>(m)];
    out += ", ";
  }
  return out + kOnlyOptions;
}

void Api::finish() {
  server_.route_with(
      [this](const ServedRequest& served, Response& res) {
        serve(served, res);
        // No reply of the API is kept by any cache, unless it says otherwise (a calendar feed).
        if (is_api_path(served.head.path) && !res.has_field("Cache-Control")) {
          res.set_field("Cache-Control", "no-store");
        }
      },
      [this](std::string_view method, std::string_view path) { return body_limit(method, path); },
      [](const RequestHead& head, const std::exception& e) {
        return failure_status(head.method, head.path, e);
      });
}

}  // namespace merivane::server
