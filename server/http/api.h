// Routing under "/api/v1": every reply is the JSON envelope ({data} on success,
// {message, error_code[, data]} on failure) and carries the CORS headers, errors included.
// Each route group registers itself from its own file through Api::route.
#pragma once

#include <httplib.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "http/connection_server.h"
#include "http/memory_account.h"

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

class Call {
 public:
  // `memory`: the request's account (ConnectionServer::memory_of); without one the call counts
  // in an account of its own that always has room.
  Call(const httplib::Request& req, httplib::Response& res, std::string ip,
       MemoryAccount* memory = nullptr)
      : req(req), res(res), ip_(std::move(ip)), memory_(memory ? *memory : own_memory_) {}

  const httplib::Request& req;
  httplib::Response& res;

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
  // The i-th capture of the route pattern.
  std::string param(int i) const { return req.matches[i].str(); }
  // Only on bearer routes.
  const Session& session() const { return *session_; }
  void set_session(Session s) { session_ = std::move(s); }

 private:
  std::string ip_;
  MemoryAccount own_memory_;
  MemoryAccount& memory_;
  std::optional<json> body_;
  std::optional<Session> session_;
};

// What a handler answers: `data`, or `data` already serialised (for large record lists).
struct Reply {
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
};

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

  // Also checks the token of a head whose body is over what an anonymous client may send, before
  // the server reads that body (ConnectionServer::check_logins_with).
  Api(ConnectionServer& server, CorsPolicy cors, bool trust_proxy, Authenticator auth,
      BearerScope bearer_scope = {});

  // `pattern` is relative to /api/v1 and may hold regex captures, e.g. "/devices/([^/]+)".
  void route(Method method, const std::string& pattern, Access access, RouteHandler handler);

  // Installs preflight answers and the fallbacks for unknown paths and failures.
  void finish();

  // Adds the CORS headers of this policy to any response.
  void apply_cors(const httplib::Request& req, httplib::Response& res) const;
  std::string client_ip(const httplib::Request& req) const;

  static void write_error(httplib::Response& res, const ApiError& e);
  static void write_reply(httplib::Response& res, Reply r);

 private:
  // 0 when the head carries a valid token, else the status its request is refused with.
  int check_login(const RequestHead& head) const;

  ConnectionServer& server_;
  CorsPolicy cors_;
  bool trust_proxy_;
  Authenticator auth_;
  BearerScope bearer_scope_;
};

}  // namespace merivane::server
