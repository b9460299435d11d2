// Routing under "/api/v1": every reply is the JSON envelope ({data} on success,
// {message, error_code[, data]} on failure) and carries the CORS headers, errors included.
// Each route group registers itself from its own file through Api::route, which makes one table
// of method, path, access, body limit and handler; the server routes every request by it
// (ConnectionServer::route_with), with the reading of the request's head in hand, and pages
// outside "/api/v1" go to the page's files (Api::pages).
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/connection_server.h"
#include "http/response.h"
#include "http/route_pattern.h"
#include "memory/memory_account.h"

namespace merivane::server {

using json = nlohmann::ordered_json;

// A refusal with a message for the user (Chinese) and a machine code.
struct ApiError {
  int status;
  std::string code;
  std::string message;
  std::optional<json> data;
};

ApiError bad_request(std::string message);  // 400 VALIDATION
ApiError unauthorized();                    // 401 UNAUTHORIZED, "登录已过期，请重新登录"
ApiError forbidden(std::string message);    // 403 FORBIDDEN
ApiError not_found(std::string message);    // 404 NOT_FOUND
ApiError conflict(std::string message);     // 409 CONFLICT
ApiError too_many(std::string message);     // 429 RATE_LIMITED
ApiError busy();                            // 503 BUSY, "服务器繁忙，请稍后重试"

// A whole number that fits in 64 bits (an integral float included); nullopt for anything else,
// so a number out of range is refused instead of wrapping or reading as 0.
std::optional<int64_t> as_int64(const json& v);

// A request body as the routes take it: JSON text holding one object and nothing after it (a
// NUL byte included), nested at most 64 deep, with at most one value for every 16 bytes of it
// (65,536 at least). The memory its values take is charged to `memory` (the request's account)
// as the parse goes. Throws the 400 / 415 / 503 ApiError otherwise.
json parse_body(const std::string& raw, const std::string& content_type, MemoryAccount& memory);

// The authenticated device session behind a bearer token.
struct Session {
  std::string user_id;
  std::string device_id;  // the server's device record id
  std::string email;
  std::string username;
  std::string role;
  bool disabled = false;
  std::string token_hash;  // of the access token that authorised the request
};

// A request as a route sees it: the server's own reading of it.
class Call {
 public:
  // `served`: the server's reading of the request and the account it is charged to; `captures`
  // the route pattern's.
  Call(const ServedRequest& served, std::vector<std::string> captures, std::string ip)
      : head_(served.head),
        raw_body_(served.body),
        captures_(std::move(captures)),
        ip_(std::move(ip)),
        memory_(served.memory) {}

  const std::string& method() const { return head_.method; }
  // Percent escapes decoded: what the route pattern matched.
  const std::string& path() const { return head_.path; }
  // The first query parameter of that name (query_text.h), or nullopt.
  std::optional<std::string> query(std::string_view name) const;
  // The first field of that name (compared without case) as the client sent it, or empty.
  std::string header(std::string_view name) const;
  // Every field of that name, their values joined by ", " as one list (RFC 9110 §5.3).
  std::string header_list(std::string_view name) const;
  const std::string& ip() const { return ip_; }
  // The memory this request holds (memory_account.h): a route takes from it what it builds
  // (working memory, its reply) before building it, and gives back what it frees before the
  // reply is out (or holds it in a MemoryCharge). Whatever is left is given back once the reply
  // is out.
  MemoryAccount& memory() { return memory_; }
  // Takes `bytes` from the account until the reply is out; a 503 when the budget has no room.
  void hold(size_t bytes);
  // The request body as a JSON object; an empty body is {}. Anything else is a 400.
  const json& body();
  // The same, moved out to a handler that consumes it.
  json take_body() {
    body();
    return std::move(*body_);
  }
  // The i-th capture of the route pattern, from 1.
  std::string param(int i) const { return captures_.at(static_cast<size_t>(i - 1)); }
  // Only on bearer routes.
  const Session& session() const { return *session_; }
  void set_session(Session s) { session_ = std::move(s); }

 private:
  const RequestHead& head_;
  const std::string& raw_body_;
  std::vector<std::string> captures_;
  std::string ip_;
  MemoryAccount& memory_;
  std::optional<json> body_;
  std::optional<Session> session_;
};

// What a handler answers: `data`, or `data` already serialised (for large record lists).
struct Reply {
  // Fields beside those every reply carries; one of a name every reply carries replaces it
  // (a calendar feed's Cache-Control).
  std::vector<std::pair<std::string, std::string>> fields;
  json data = json::object();
  std::string raw;  // when non-empty, used verbatim as the value of "data"
  static Reply message(std::string text) {
    Reply r;
    r.data["message"] = std::move(text);
    return r;
  }
  static Reply raw_json(std::string text) {
    Reply r;
    r.raw = std::move(text);
    return r;
  }
  // `data` written piece by piece (a record list too large to hold): each call appends the next
  // piece to its argument and returns true with the last. Sent with chunked transfer encoding.
  std::function<bool(std::string&)> stream;
  static Reply streamed(std::function<bool(std::string&)> next) {
    Reply r;
    r.stream = std::move(next);
    return r;
  }
  // `data` held in pieces (a reply built as records are decided, too large to copy whole):
  // sent with its length, each piece freed once it is out.
  std::vector<std::string> pieces;
  static Reply in_pieces(std::vector<std::string> texts) {
    Reply r;
    r.pieces = std::move(texts);
    return r;
  }
  // A reply that is not an envelope (a calendar file, a plain-text 404 for calendar apps).
  int status = 200;
  std::string content_type;  // when non-empty, `raw` is the whole body with this type
  static Reply document(int status, std::string type, std::string body) {
    Reply r;
    r.status = status;
    r.content_type = std::move(type);
    r.raw = std::move(body);
    return r;
  }
  // A document written piece by piece, as `stream` is.
  static Reply streamed_document(std::string type, std::function<bool(std::string&)> next) {
    Reply r;
    r.content_type = std::move(type);
    r.stream = std::move(next);
    return r;
  }
  // A document of `length` bytes given a piece at a time (a file), sent with its length.
  BodySource source;
  size_t length = 0;
  static Reply sized_document(int status, std::string type, size_t length, BodySource next) {
    Reply r;
    r.status = status;
    r.content_type = std::move(type);
    r.length = length;
    r.source = std::move(next);
    return r;
  }
  // The envelope of a refusal, for a reply that carries fields of its own beside it.
  static Reply refusal(const ApiError& e);
};

// The body limit of a route that reads a few fields of text: credentials, codes, names, ids,
// the last revision a device holds.
constexpr size_t kSmallBody = 4 * 1024;

enum class Access { Public, Bearer };
enum class Method { Get, Post, Put, Delete };

using RouteHandler = std::function<Reply(Call&)>;
// Resolves a bearer token to its session; nullopt means 401.
using Authenticator = std::function<std::optional<Session>(const std::string& token)>;
// Runs a bearer route's token check and handler (`serve`, called exactly once) inside whatever
// the two should share; the server gives them one database read transaction.
using BearerScope = std::function<void(const std::function<void()>& serve)>;

struct CorsPolicy {
  std::vector<std::string> origins;  // "*" allows any
};

class Api {
 public:
  static constexpr const char* kPrefix = "/api/v1";
  static constexpr size_t kMaxBody = 16 * 1024 * 1024;
  // A body no route reads (GET, DELETE, an unknown path: a client's habit): read and passed over.
  static constexpr size_t kUnreadBody = 4 * 1024;

  // Also checks the token of a head whose body is over what an anonymous client may send, before
  // the server reads that body (ConnectionServer::check_logins_with).
  Api(ConnectionServer& server, CorsPolicy cors, bool trust_proxy, Authenticator auth,
      BearerScope bearer_scope = {});

  // A route that reads no body (GET, DELETE). `pattern` is relative to /api/v1 and may hold
  // captures (route_pattern.h), e.g. "/devices/([^/]+)".
  void route(Method method, const std::string& pattern, Access access, RouteHandler handler);
  // A route that reads a body (POST, PUT) of at most `body_limit` bytes: what the route can
  // use, and no more. A body is held in memory whole before its route runs, and its JSON values
  // take several times its size, so a route that reads a few fields of text must not take a
  // push's 16 MiB. A larger one gets 413 from the head, unread; a public route takes at most
  // what an anonymous client may send (ConnectionLimits::anonymous_body).
  void route(Method method, const std::string& pattern, Access access, size_t body_limit,
             RouteHandler handler);
  // What answers GET and HEAD outside /api/v1 (the page's files). It goes without the
  // envelope's Cache-Control; an ApiError it throws is answered as any route's.
  void pages(RouteHandler handler);

  // Serves every request from the table (ConnectionServer::route_with), preflights and the
  // answers for unknown paths and refusals included.
  void finish();

  // Adds the CORS headers of this policy to any response.
  void apply_cors(const RequestHead& head, Response& res) const;

 private:
  using Serve = std::function<void(Call&, Response&)>;
  struct Route {
    Method method;
    RoutePattern pattern;
    size_t body_limit;
    Serve serve;  // the handler with its access check and envelope
  };

  // Status 0 and the token's user when the head carries a valid token, else the status its
  // request is refused with.
  LoginVerdict check_login(const RequestHead& head) const;
  void add(Method method, const std::string& pattern, Access access, size_t body_limit,
           RouteHandler handler);
  // A route's handler with its access check, its reply or refusal written in `res`.
  void serve_route(Call& call, Response& res, Access access, const RouteHandler& handler) const;
  // The route for `method` and `path` (under /api/v1), and its captures.
  const Route* find(Method method, std::string_view path, std::vector<std::string>& captures) const;
  size_t body_limit(std::string_view method, std::string_view path) const;
  // The methods routed for `path` (under /api/v1), for a 405's Allow.
  std::string allowed_methods(std::string_view path) const;
  void serve(const ServedRequest& served, Response& res) const;
  std::string client_ip(const ServedRequest& served) const;

  ConnectionServer& server_;
  std::vector<Route> routes_;
  Serve pages_;
  CorsPolicy cors_;
  bool trust_proxy_;
  Authenticator auth_;
  BearerScope bearer_scope_;
};

}  // namespace merivane::server
