// The HTTP plug-in: the page's sync client sends its requests through it when it runs inside
// the shell. One libcurl multi worker carries every transfer; answers go back to the page from
// the loop thread. A URL outside the command's scope is refused before anything is sent, and
// so is a redirect that would leave the scope.
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>

#include "base64.h"
#include "plugin_base.h"
#include "plugins.h"

namespace merivane::plugins {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// What the page asked for, built by read_request; invoke adds the scope. A connect_timeout_ms of 0
// leaves curl's own limit in place.
struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::optional<std::vector<std::uint8_t>> body;
  long max_redirects = 20;
  long connect_timeout_ms = 0;
  config::CommandScope scope;
};

class HttpEngine;

// One request from start to its last read. curl's callbacks hold a plain pointer to it, so active_
// keeps it alive while its easy handle is in use, and transfers_ makes it reachable by rid. A
// cancelled transfer outlives its rid until the worker lets go.
struct Transfer {
  HttpEngine* engine = nullptr;
  std::uint64_t rid = 0;
  Request request;
  // Worker-only.
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  long redirects = 0;
  std::string current_url;
  // Shared, under the engine's mutex.
  int status = 0;
  std::string status_text;
  std::string location;
  Headers response_headers;
  // Set once the headers of the response meant for the page are complete, not for an interim
  // response or a followed redirect.
  bool head_done = false;
  bool head_delivered = false;
  // Bytes received since the last read; a read takes them all and empties it.
  std::string body;
  bool finished = false;
  std::optional<std::string> error;
  std::shared_ptr<plat::Reply> send_waiter;
  std::shared_ptr<plat::Reply> read_waiter;
};

std::string reason_phrase(int status) {
  static const std::map<int, const char*> phrases = {{200, "OK"},
                                                     {201, "Created"},
                                                     {202, "Accepted"},
                                                     {204, "No Content"},
                                                     {301, "Moved Permanently"},
                                                     {302, "Found"},
                                                     {304, "Not Modified"},
                                                     {400, "Bad Request"},
                                                     {401, "Unauthorized"},
                                                     {403, "Forbidden"},
                                                     {404, "Not Found"},
                                                     {405, "Method Not Allowed"},
                                                     {409, "Conflict"},
                                                     {413, "Payload Too Large"},
                                                     {422, "Unprocessable Entity"},
                                                     {429, "Too Many Requests"},
                                                     {500, "Internal Server Error"},
                                                     {502, "Bad Gateway"},
                                                     {503, "Service Unavailable"},
                                                     {504, "Gateway Timeout"}};
  const auto it = phrases.find(status);
  return it == phrases.end() ? "" : it->second;
}

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return std::string(s);
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Resolves a Location against the URL that answered it.
std::optional<std::string> resolve_location(const std::string& base, const std::string& loc) {
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  std::optional<std::string> out;
  // Setting a second URL on the same handle resolves it against the first: "next" against a base
  // path of "/dir/page" gives "/dir/next". The string from curl_url_get belongs to the caller and
  // goes back through curl_free.
  if (curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      curl_url_set(u, CURLUPART_URL, loc.c_str(), 0) == CURLUE_OK) {
    char* s = nullptr;
    if (curl_url_get(u, CURLUPART_URL, &s, 0) == CURLUE_OK && s) {
      out = s;
      curl_free(s);
    }
  }
  curl_url_cleanup(u);
  return out;
}

// Once started, the worker alone uses the curl handles until the destructor has joined it. Other
// threads change shared fields under m_, queue work and call curl_multi_wakeup, which is made for
// use across threads.
class HttpEngine {
 public:
  using Post = std::function<void(std::function<void()>)>;

  explicit HttpEngine(Post post) : post_(std::move(post)) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi_ = curl_multi_init();
    // Started in the body, not the initializer list, because run uses stop_, m_ and queue_, which
    // are declared after worker_ and so built later.
    worker_ = std::thread([this] { run(); });
  }

  ~HttpEngine() {
    // The order matters: stop and wake the worker, join it, and only then touch the handles it
    // owned. Easy handles leave the multi handle before either is freed.
    stop_.store(true);
    curl_multi_wakeup(multi_);
    worker_.join();
    for (auto& [easy, t] : active_) {
      curl_multi_remove_handle(multi_, easy);
      cleanup(*t);
    }
    curl_multi_cleanup(multi_);
  }

  // Returns the number at once, before any network use. A later failure is kept in the transfer
  // and told to the send or read that asks. Numbers start at 1 and are not reused.
  std::uint64_t start(Request request) {
    auto t = std::make_shared<Transfer>();
    t->engine = this;
    t->request = std::move(request);
    {
      std::lock_guard lock(m_);
      t->rid = ++next_rid_;
      transfers_[t->rid] = t;
      // Queued under the same lock as the map entry, which add looks for to tell whether the
      // request was cancelled.
      queue_.push_back([this, t] { add(t); });
    }
    curl_multi_wakeup(multi_);
    return t->rid;
  }

  void send(std::uint64_t rid, std::shared_ptr<plat::Reply> reply) {
    std::lock_guard lock(m_);
    auto t = find(rid);
    if (!t) return post_reject(reply, unknown_rid(rid));
    t->send_waiter = std::move(reply);
    deliver_locked(*t);
  }

  void read_body(std::uint64_t rid, std::shared_ptr<plat::Reply> reply) {
    std::lock_guard lock(m_);
    auto t = find(rid);
    if (!t) return post_reject(reply, unknown_rid(rid));
    t->read_waiter = std::move(reply);
    deliver_locked(*t);
  }

  // Stops the transfer; whatever still waits on it is rejected.
  void cancel(std::uint64_t rid) {
    std::shared_ptr<Transfer> t;
    {
      std::lock_guard lock(m_);
      t = find(rid);
      if (!t) return;
      transfers_.erase(rid);
      if (!t->error && !t->finished) t->error = "请求已取消";
      for (auto* w : {&t->send_waiter, &t->read_waiter}) {
        if (*w) post_reject(std::move(*w), t->error.value_or("请求已取消"));
        w->reset();
      }
      // Only the worker may detach the easy handle. Operations run in order, so an add still
      // queued runs first, finds the rid gone and does nothing, and remove then sees no handle.
      queue_.push_back([this, t] { remove(t); });
    }
    curl_multi_wakeup(multi_);
  }

 private:
  static std::string unknown_rid(std::uint64_t rid) {
    return "找不到请求 " + std::to_string(rid) + "（可能已取消或已读完）";
  }

  std::shared_ptr<Transfer> find(std::uint64_t rid) {
    const auto it = transfers_.find(rid);
    return it == transfers_.end() ? nullptr : it->second;
  }

  void post_resolve(std::shared_ptr<plat::Reply> r, plat::Json value) {
    if (!r) return;
    post_([r = std::move(r), v = std::move(value)] { r->resolve(v); });
  }
  void post_reject(std::shared_ptr<plat::Reply> r, std::string text) {
    if (!r) return;
    post_([r = std::move(r), e = std::move(text)] { r->reject(e); });
  }

  // Answers whatever the transfer's waiters can be told now.
  void deliver_locked(Transfer& t) {
    // The head is tested before the error, so a transfer that broke in its body still delivers
    // status and headers; the error then goes to the read.
    if (t.send_waiter) {
      if (t.head_done) {
        plat::Json headers = plat::Json::array();
        for (const auto& [k, v] : t.response_headers) headers.push_back({k, v});
        post_resolve(std::move(t.send_waiter), {{"status", t.status},
                                                {"statusText", t.status_text},
                                                {"url", t.current_url},
                                                {"headers", headers},
                                                {"rid", t.rid},
                                                {"bodyRid", t.rid}});
        t.send_waiter.reset();
        t.head_delivered = true;
      } else if (t.error) {
        post_reject(std::move(t.send_waiter), *t.error);
        t.send_waiter.reset();
      }
    }
    if (t.read_waiter && t.head_done) {
      // Bytes already received go out before an error does. With 10 bytes buffered and the
      // connection lost, this read gets the 10 with done false and the next one is rejected. With
      // nothing buffered, no end and no error, the reader stays parked.
      if (!t.body.empty() || t.finished) {
        // The erase below drops the map's share of t, so the caller must hold another; for curl's
        // callbacks that is active_.
        const bool done = t.finished;
        post_resolve(std::move(t.read_waiter), {{"data", base64_encode(t.body)}, {"done", done}});
        t.read_waiter.reset();
        t.body.clear();
        if (done) transfers_.erase(t.rid);  // fully read: nothing refers to it any more
      } else if (t.error) {
        post_reject(std::move(t.read_waiter), *t.error);
        t.read_waiter.reset();
      }
    } else if (t.read_waiter && t.error) {
      post_reject(std::move(t.read_waiter), *t.error);
      t.read_waiter.reset();
    }
  }

  void run() {
    // One round runs the queued operations, lets curl move data, collects ended transfers, then
    // sleeps until there is traffic, a wakeup or one second has passed. on_header and on_body run
    // inside curl_multi_perform.
    while (!stop_.load()) {
      std::deque<std::function<void()>> ops;
      {
        std::lock_guard lock(m_);
        // Taken out in one go so the operations run without m_; add locks it itself and would
        // deadlock otherwise.
        ops.swap(queue_);
      }
      for (auto& op : ops) op();
      int running = 0;
      curl_multi_perform(multi_, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg == CURLMSG_DONE) finish(msg->easy_handle, msg->data.result);
      }
      curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
  }

  void add(const std::shared_ptr<Transfer>& t) {
    {
      std::lock_guard lock(m_);
      if (!transfers_.count(t->rid)) return;  // cancelled before it started
    }
    CURL* e = curl_easy_init();
    if (!e) return fail(*t, "无法创建网络请求");
    t->easy = e;
    t->current_url = t->request.url;
    const auto& r = t->request;
    curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // With following off, a 3xx answer goes to the page like any other; on_header makes the same
    // test on max_redirects.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, r.max_redirects > 0 ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, r.max_redirects);
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // Otherwise a proxy's reply to CONNECT would reach on_header and pass for the response's own
    // status line.
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // Loopback never goes through a proxy.
    curl_easy_setopt(e, CURLOPT_NOPROXY, "localhost,127.0.0.1");
    if (r.connect_timeout_ms > 0)
      curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, r.connect_timeout_ms);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &HttpEngine::on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &HttpEngine::on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());

    bool has_content_type = false;
    for (const auto& [k, v] : r.headers) {
      if (iequals(k, "content-type")) has_content_type = true;
      t->header_list = curl_slist_append(t->header_list, (k + ": " + v).c_str());
    }
    // curl would otherwise add headers of its own that the page did not ask for.
    if (!has_content_type) t->header_list = curl_slist_append(t->header_list, "Content-Type:");
    // A name with nothing after the colon tells curl to leave that header out. Without this it may
    // send Expect with a larger body and wait for the server's go-ahead.
    t->header_list = curl_slist_append(t->header_list, "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->header_list);

    // NOBODY keeps curl from waiting for a body that a HEAD answer does not have. A GET with a
    // body needs its method named, since POSTFIELDS below would turn it into a POST.
    if (r.method == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (r.method != "GET" || r.body) {
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    }
    if (r.body) {
      // The size is given because the bytes may include zeros. curl reads them in place, so the
      // body must stay in t->request until the transfer ends.
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body->size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body->data());
    }
    active_[e] = t;
    curl_multi_add_handle(multi_, e);
  }

  void remove(const std::shared_ptr<Transfer>& t) {
    // There is no handle when the transfer never started or was already removed, so a cancel that
    // follows finish changes nothing here.
    if (!t->easy) return;
    curl_multi_remove_handle(multi_, t->easy);
    active_.erase(t->easy);
    cleanup(*t);
  }

  static void cleanup(Transfer& t) {
    if (t.easy) curl_easy_cleanup(t.easy);
    if (t.header_list) curl_slist_free_all(t.header_list);
    t.easy = nullptr;
    t.header_list = nullptr;
  }

  void fail(Transfer& t, std::string text) {
    std::lock_guard lock(m_);
    t.error = std::move(text);
    deliver_locked(t);
  }

  void finish(CURL* easy, CURLcode result) {
    const auto it = active_.find(easy);
    if (it == active_.end()) return;
    auto t = it->second;
    {
      std::lock_guard lock(m_);
      if (result == CURLE_OK) {
        t->finished = true;
        if (!t->head_done) {
          long code = 0;
          curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
          t->status = static_cast<int>(code);
          t->status_text = reason_phrase(t->status);
          t->head_done = true;
        }
      } else if (!t->error) {
        // An error set by on_header is kept: it names the cause, where curl would only report a
        // failed write.
        t->error = "网络请求失败（" + t->current_url + "）：" + curl_easy_strerror(result);
      }
      deliver_locked(*t);
    }
    remove(t);
  }

  // Gets one header line per call, not null-terminated. Returning size * n goes on; the 0 returned
  // below makes curl abort the transfer, which then reaches finish with the error already set.
  static std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    auto* self = t->engine;
    const std::string_view line(data, size * n);
    std::lock_guard lock(self->m_);
    if (line.rfind("HTTP/", 0) == 0) {
      // A new response: an interim one, a redirect hop or the final one.
      t->response_headers.clear();
      t->location.clear();
      const auto sp = line.find(' ');
      // "HTTP/1.1 404 Not Found" gives 404 and "Not Found"; "HTTP/2 404" carries no text, so it
      // comes from reason_phrase.
      t->status =
          sp == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
      const auto sp2 = sp == std::string_view::npos ? sp : line.find(' ', sp + 1);
      t->status_text = sp2 == std::string_view::npos ? "" : trim(line.substr(sp2 + 1));
      if (t->status_text.empty()) t->status_text = reason_phrase(t->status);
      return size * n;
    }
    if (line == "\r\n" || line == "\n") {
      // After an interim answer such as 100 the real one follows, so the waiters hear nothing yet.
      if (t->status >= 100 && t->status < 200) return size * n;
      const bool redirect = t->status >= 300 && t->status < 400 && !t->location.empty() &&
                            t->request.max_redirects > 0;
      // With max_redirects 2, the first two hops pass with redirects at 0 and 1; the third finds 2
      // and is refused.
      if (redirect && t->redirects >= t->request.max_redirects) {
        t->error = "重定向次数过多（" + t->current_url + "）";
        return 0;
      }
      if (redirect) {
        // Checked here because curl goes on to the new address by itself once this call returns.
        // current_url moves along so that the next relative Location resolves against the hop that
        // sent it.
        auto next = resolve_location(t->current_url, t->location);
        if (!next || !url_in_scope(t->request.scope, *next)) {
          t->error = "重定向地址不在允许范围内：" + (next ? *next : t->location);
          return 0;
        }
        ++t->redirects;
        t->current_url = *next;
        return size * n;
      }
      t->head_done = true;
      self->deliver_locked(*t);
      return size * n;
    }
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string name = trim(line.substr(0, colon));
      std::string value = trim(line.substr(colon + 1));
      if (iequals(name, "location")) t->location = value;
      t->response_headers.emplace_back(std::move(name), std::move(value));
    }
    return size * n;
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    auto* self = t->engine;
    std::lock_guard lock(self->m_);
    t->body.append(data, size * n);
    self->deliver_locked(*t);
    return size * n;
  }

 private:
  Post post_;
  CURLM* multi_ = nullptr;
  std::thread worker_;
  std::atomic<bool> stop_{false};
  std::mutex m_;
  std::uint64_t next_rid_ = 0;
  std::map<std::uint64_t, std::shared_ptr<Transfer>> transfers_;
  std::deque<std::function<void()>> queue_;
  std::map<CURL*, std::shared_ptr<Transfer>> active_;  // worker-only
};

const plat::Json* fetch_arg(const plat::Invocation& inv, std::string_view key) {
  if (const auto* v = find_arg(inv, key)) return v;
  // The page's binding may wrap the request description as "clientConfig".
  if (auto c = inv.args.find("clientConfig"); c != inv.args.end() && c->is_object()) {
    if (auto it = c->find(std::string(key)); it != c->end()) return &*it;
  }
  return nullptr;
}

std::optional<std::uint64_t> rid_arg(const plat::Invocation& inv) {
  return as_u64(find_arg(inv, "rid"));
}

// Reads the request description; an error text when it cannot be sent as given.
std::variant<Request, std::string> read_request(const plat::Invocation& inv) {
  Request r;
  const auto* url = fetch_arg(inv, "url");
  if (!url || !url->is_string()) return std::string("请求缺少地址");
  r.url = url->get<std::string>();
  if (const auto* m = fetch_arg(inv, "method"); m && m->is_string()) {
    r.method = m->get<std::string>();
    // add compares with "HEAD" and "GET" exactly, so the case is settled here.
    for (auto& c : r.method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  if (r.method.empty() || r.method.find_first_of(" \t\r\n") != std::string::npos) {
    return std::string("请求方法无效：") + r.method;
  }
  if (const auto* h = fetch_arg(inv, "headers"); h && !h->is_null()) {
    auto add = [&](const plat::Json& k, const plat::Json& v) {
      if (!k.is_string() || !v.is_string()) return false;
      const auto name = k.get<std::string>(), value = v.get<std::string>();
      // A header line must stay one line.
      if (name.empty() || name.find_first_of(":\r\n") != std::string::npos ||
          value.find_first_of("\r\n") != std::string::npos) {
        return false;
      }
      r.headers.emplace_back(name, value);
      return true;
    };
    bool ok = true;
    // Two forms are taken: an object of names to values, or an array of [name, value] pairs, which
    // can repeat a name. One bad entry refuses the whole request.
    if (h->is_object()) {
      for (const auto& [k, v] : h->items()) ok = ok && add(k, v);
    } else if (h->is_array()) {
      for (const auto& pair : *h) {
        ok = ok && pair.is_array() && pair.size() == 2 && add(pair[0], pair[1]);
      }
    } else {
      ok = false;
    }
    if (!ok) return std::string("请求头格式无效");
  }
  const plat::Json* body = fetch_arg(inv, "body");
  // "data" is read only when "body" is absent or null. A string is Base64 and an array lists byte
  // values from 0 to 255, so "TQ==" and [77] both send the one byte 77.
  if (!body || body->is_null()) body = fetch_arg(inv, "data");
  if (body && !body->is_null()) {
    if (body->is_string()) {
      auto bytes = base64_decode(body->get<std::string>());
      if (!bytes) return std::string("请求体不是有效的 Base64 文本");
      r.body = std::move(*bytes);
    } else if (body->is_array()) {
      std::vector<std::uint8_t> bytes;
      for (const auto& b : *body) {
        const auto byte = as_u64(&b);
        if (!byte || *byte > 255) return std::string("请求体格式无效");
        bytes.push_back(static_cast<std::uint8_t>(*byte));
      }
      r.body = std::move(bytes);
    } else {
      return std::string("请求体格式无效");
    }
  }
  if (const auto m = as_u64(fetch_arg(inv, "maxRedirections"))) {
    // Capped while still 64 bits wide, so the cast to long cannot change the value: 1000 becomes
    // 50.
    r.max_redirects = static_cast<long>(std::min<std::uint64_t>(*m, 50));
  }
  if (const auto c = as_u64(fetch_arg(inv, "connectTimeout"))) {
    r.connect_timeout_ms = static_cast<long>(std::min<std::uint64_t>(*c, 600000));
  }
  return r;
}

// The page's calls in order: fetch checks the request and answers with a rid, fetch_send waits for
// status and headers, and fetch_read_body is repeated until done is true. Either cancel command
// ends it early.
class HttpPlugin : public plat::Plugin {
 public:
  std::string_view name() const override { return "http"; }
  plat::Status init(plat::App& app) override {
    engine_for(app);
    return plat::ok();
  }
  bool invoke(plat::App& app, std::string_view command, plat::Invocation& inv,
              const config::CommandScope* scope) override {
    if (command == "fetch") {
      auto parsed = read_request(inv);
      if (auto* err = std::get_if<std::string>(&parsed)) {
        reject(inv, *err);
        return true;
      }
      auto& request = std::get<Request>(parsed);
      // Nothing is sent for a URL the scope does not admit.
      if (!scope || !config::url_in_scope(*scope, request.url)) {
        reject(inv, "请求地址不在允许范围内：" + request.url);
        return true;
      }
      // Copied into the request because the worker checks redirects against it after this call has
      // returned.
      request.scope = *scope;
      resolve(inv, engine_for(app).start(std::move(request)));
      return true;
    }
    if (command == "fetch_send" || command == "fetch_read_body" || command == "fetch_cancel" ||
        command == "fetch_cancel_body") {
      const auto rid = rid_arg(inv);
      if (!rid) {
        reject(inv, "缺少请求编号 rid");
        return true;
      }
      auto& engine = engine_for(app);
      if (command == "fetch_send") {
        engine.send(*rid, inv.reply);
      } else if (command == "fetch_read_body") {
        engine.read_body(*rid, inv.reply);
      } else {
        // Cancelling an unknown or fully read rid is not an error; the page gets null either way.
        engine.cancel(*rid);
        resolve(inv, nullptr);
      }
      return true;
    }
    return false;
  }

 private:
  // Built on first use, which is init when that runs first. The engine posts through a reference
  // to app, so app must outlive it.
  HttpEngine& engine_for(plat::App& app) {
    if (!engine_)
      engine_ = std::make_unique<HttpEngine>([&app](auto fn) { app.post(std::move(fn)); });
    return *engine_;
  }
  std::unique_ptr<HttpEngine> engine_;
};

}  // namespace

std::unique_ptr<plat::Plugin> make_http_plugin() { return std::make_unique<HttpPlugin>(); }

}  // namespace merivane::plugins
