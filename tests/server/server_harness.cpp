/*
 * Starts the server as a child process with its own directory, learns its port from its standard
 * output, and drives it over HTTP, raw sockets and its SQLite file. The constructor must have read
 * the port before a request can be sent; stop() ends the child, and the destructor calls it before
 * removing a directory the harness made. The account flows chain HTTP calls with look-ups in the
 * database and outbox, both found under the same directory. Raw connections are matched to the
 * server's sockets through the kernel's TCP table, which tells a test when sent bytes were read.
 */
#include "server_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace mt {
namespace fs = std::filesystem;

// The harness's clients wait 30 s for a reply and as long to write a request: the server takes a
// large body a piece per turn, behind the other connections, so on a loaded machine writing a push
// of some 15 MiB may wait longer than the library's 5 s.
static void wait_patiently(httplib::Client& client) {
  client.set_read_timeout(30, 0);
  client.set_write_timeout(30, 0);
}

// The output is gathered in one string because the announcement may arrive split over several
// reads. Polling in 200 ms slices brings the loop back to its deadline even when the child stays
// silent.
int read_announced_port(int fd, const std::string& announce) {
  const std::regex re(announce);
  std::string text;
  std::smatch m;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::regex_search(text, m, re) && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char buf[256];
    ssize_t n = read(fd, buf, sizeof buf);
    // End of file means that no process holds the write end any more, such as when the child has
    // exited, so there is no point in waiting out the 20 s.
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  // Matched again because the loop also ends on the deadline or at end of file. `announce` must
  // have a first group of digits, which std::stoi turns into the port.
  return std::regex_search(text, m, re) ? std::stoi(m[1].str()) : 0;
}

// httplib's header map ignores case in names, so "content-length" finds "Content-Length". An
// absent header and one with an empty value both give "".
std::string Response::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? "" : it->second;
}

// The process id separates test programs running at once, and the atomic counter separates calls
// and threads within one: in process 4242 the prefix "u" gives u-4242-1, then u-4242-2, before the
// @.
std::string unique_email(const std::string& prefix) {
  static std::atomic<int> n{0};
  return prefix + "-" + std::to_string(getpid()) + "-" + std::to_string(++n) + "@example.com";
}

TestServer::TestServer(std::vector<std::string> extra_args, std::string data_dir,
                       std::string binary) {
  if (data_dir.empty()) {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/merivane-server-test-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
  } else {
    dir_ = data_dir;
    own_dir_ = false;
  }
  // The names within the directory are fixed, which is how a second server given the same
  // `data_dir` finds the first one's database and outbox.
  db_ = dir_ + "/server.sqlite";
  outbox_ = dir_ + "/outbox";
  err_path_ = dir_ + "/stderr.log";

  if (binary.empty()) binary = server_binary();
  // Port 0 lets the kernel pick a free port, so servers of parallel tests do not collide. The
  // password hash is set cheap to keep sign-ups and logins quick.
  std::vector<std::string> args = {binary,
                                   "--listen",
                                   "127.0.0.1:0",
                                   "--db",
                                   db_,
                                   "--outbox",
                                   outbox_,
                                   "--captcha-per-minute",
                                   "100000",
                                   "--pwhash-ops",
                                   "1",
                                   "--pwhash-mem-kib",
                                   "8192"};
  // The caller's arguments go last, so an option given again, as the load bench does with
  // --pwhash-ops 2, comes after the harness's own value.
  args.insert(args.end(), extra_args.begin(), extra_args.end());

  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], STDOUT_FILENO);
    // O_TRUNC starts the log afresh, so after a restart in the same directory stderr_text() shows
    // the new server's output only. If the file cannot be opened, the child keeps the test's own
    // stderr.
    int err = open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err >= 0) dup2(err, STDERR_FILENO);
    close(out[0]);
    std::vector<char*> argv;
    // execv wants a null-terminated array of mutable pointers. These point into the strings of
    // `args`, which must not change before the call.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv failed. _exit skips the exit handlers and stdio buffers copied from
    // the test process, and the exit closes the pipe, so the parent sees end of file at once.
    _exit(127);
  }
  // While the parent held this write end, the pipe would never report end of file, and a child
  // that died early would cost the full 20 s.
  close(out[1]);

  // The server prints the port it picked.
  port_ = read_announced_port(out[0], R"(listening on http://127\.0\.0\.1:(\d+))");
  if (port_ == 0) throw std::runtime_error("server did not start: " + stderr_text());
  client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
  // Requests made through this object share one kept-alive connection. Without TCP_NODELAY, small
  // writes on it could be held back waiting for acknowledgements.
  client_->set_keep_alive(true);
  client_->set_tcp_nodelay(true);
  wait_patiently(*client_);
}

// The client goes first, which closes its kept-alive connection before the signal; no request can
// be made through this object afterwards. A second call finds pid_ at -1 and returns -1 without
// signalling, so the destructor may follow an explicit stop.
int TestServer::stop() {
  client_.reset();
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  int status = 0;
  // 250 rounds of 20 ms give the server about 5 s to end by itself.
  for (int i = 0; i < 250; ++i) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // The process has been reaped and its id may be reused, so it is forgotten here lest a later
      // kill() hit a stranger.
      pid_ = -1;
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid_, SIGKILL);
  // This wait may block, since SIGKILL cannot be ignored; it reaps the child so that no zombie
  // stays behind.
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return -1;
}

TestServer::~TestServer() {
  stop();
  if (own_dir_) {
    // With an error_code remove_all reports failure instead of throwing, and an exception leaving
    // a destructor would end the test program.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
}

// Returns -1 when the process is gone or has no such field.
static int64_t status_kib(int pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // The colon keeps a field from matching a longer name that begins alike. For "VmRSS:   12345
    // kB", std::stoll skips the blanks and stops before the unit, giving 12345.
    if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1));
  }
  return -1;
}

int64_t TestServer::rss_kib() const { return status_kib(pid_, "VmRSS"); }
int64_t TestServer::peak_rss_kib() const { return status_kib(pid_, "VmHWM"); }

std::string TestServer::stderr_text() const {
  std::ifstream in(err_path_);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A transport failure throws, so a Response from here carries a status the server really sent,
// error statuses included.
static Response response_from(const httplib::Result& r, const std::string& what) {
  if (!r) throw std::runtime_error("no reply to " + what);
  Response out;
  out.status = r->status;
  out.body = r->body;
  out.headers = r->headers;
  // With exceptions off, a body that is not JSON comes back as "discarded"; it is turned into null
  // so that pages and feeds pass through the same path.
  out.j = json::parse(out.body, nullptr, false);
  if (out.j.is_discarded()) out.j = nullptr;
  return out;
}

// `path` is sent as given, without the /api/v1 that the shorthands add. `body` and `content_type`
// count for POST and PUT only; other methods drop them, and an unlisted method throws.
Response TestServer::request(const std::string& method, const std::string& path,
                             const std::string& body, const httplib::Headers& headers,
                             const std::string& content_type) {
  auto send = [&]() -> httplib::Result {
    if (method == "GET") return client_->Get(path, headers);
    if (method == "POST") return client_->Post(path, headers, body, content_type);
    if (method == "PUT") return client_->Put(path, headers, body, content_type);
    if (method == "DELETE") return client_->Delete(path, headers);
    if (method == "OPTIONS") return client_->Options(path, headers);
    throw std::runtime_error("method " + method);
  };
  return response_from(send(), method + " " + path);
}

// An empty token yields no Authorization header at all, which is how the shorthands send anonymous
// requests.
static httplib::Headers auth_headers(const std::string& token) {
  httplib::Headers h;
  if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
  return h;
}

std::future<Response> post_in_background(int port, const std::string& path, const json& body,
                                         const std::string& token) {
  // The body is serialized before the thread starts and the rest is captured by value, so the
  // caller's arguments may go away. A missing reply throws from the future's get(), and destroying
  // the future waits for the request to end.
  return std::async(std::launch::async, [port, path, text = body.dump(), token] {
    httplib::Client client("127.0.0.1", port);
    wait_patiently(client);
    return response_from(client.Post("/api/v1" + path, auth_headers(token), text,
                                     "application/json"),
                         "POST " + path);
  });
}

Response TestServer::get(const std::string& path, const std::string& token) {
  return request("GET", "/api/v1" + path, "", auth_headers(token));
}
Response TestServer::post(const std::string& path, const json& body, const std::string& token) {
  return request("POST", "/api/v1" + path, body.dump(), auth_headers(token));
}
// Sends the text untouched but still labelled as JSON, for bodies that a json value could not
// produce.
Response TestServer::post_raw(const std::string& path, const std::string& body,
                              const std::string& token) {
  return request("POST", "/api/v1" + path, body, auth_headers(token));
}
Response TestServer::put(const std::string& path, const json& body, const std::string& token) {
  return request("PUT", "/api/v1" + path, body.dump(), auth_headers(token));
}
Response TestServer::del(const std::string& path, const std::string& token) {
  return request("DELETE", "/api/v1" + path, "", auth_headers(token));
}

std::string TestServer::new_challenge() {
  Response r = get("/captcha/challenge");
  if (r.status != 200) throw std::runtime_error("challenge: " + r.body);
  return r.j["data"]["id"].get<std::string>();
}

// Gives -1 when the database holds no captcha with this id, as sql_int does for no row.
int TestServer::captcha_gap(const std::string& id) {
  return static_cast<int>(sql_int("SELECT gap_x FROM captchas WHERE id = '" + id + "'"));
}

// The returned id is now a solved one, ready to be sent as `captcha_id`; create_account and login
// each solve their own.
std::string TestServer::solve_captcha() {
  std::string id = new_challenge();
  Response r = post("/captcha/verify", {{"id", id}, {"x", captcha_gap(id)}});
  if (r.status != 200) throw std::runtime_error("captcha verify: " + r.body);
  return id;
}

std::string TestServer::mail_code(const std::string& email, const std::string& kind) {
  // Some mail goes out after the reply that caused it: wait for it a while.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    // Looks before checking the time, so there is at least one look. A code already in the outbox
    // ends the wait at once, even if it came from an earlier mail of the same kind.
    std::string code = newest_code(email, kind);
    if (!code.empty() || std::chrono::steady_clock::now() > deadline) return code;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// "Newest" means the highest file name, so this relies on the outbox's names sorting in the order
// they were written.
std::string TestServer::newest_code(const std::string& email, const std::string& kind) const {
  std::vector<fs::path> files;
  std::error_code ec;
  // With the error_code, an outbox that does not exist yet reads as empty instead of throwing.
  for (auto& e : fs::directory_iterator(outbox_, ec)) {
    std::string name = e.path().filename().string();
    if (e.path().extension() == ".eml" && name.find("-" + kind + "-") != std::string::npos) {
      files.push_back(e.path());
    }
  }
  // Sorting through reverse iterators leaves the vector in descending order.
  std::sort(files.rbegin(), files.rend());
  // Nothing is lowercased here: the address must be spelt as in the mail. The angle brackets keep
  // it from matching inside a longer address.
  std::string lower_to = "To: <" + email + ">";
  std::regex code_re("验证码是：([0-9]{6})");
  for (auto& f : files) {
    std::ifstream in(f);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    if (text.find(lower_to) == std::string::npos) continue;
    std::smatch m;
    // A mail to this address without a six-digit code is passed over, and the search goes on to
    // older ones.
    if (std::regex_search(text, m, code_re)) return m[1].str();
  }
  return "";
}

// Counts the mails of every kind and recipient; the comparison adds 1 for an .eml file and 0 for
// others.
int TestServer::mail_count() const {
  int n = 0;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(outbox_, ec)) n += e.path().extension() == ".eml";
  return n;
}

// The reply supplies the ids and tokens. The password and the device id the client chose are
// carried over from the caller, so `device_id` is the server's answer and `client_device_id` what
// was sent.
static Account account_from(const json& data, const std::string& email, const std::string& pw,
                            const std::string& client_device) {
  Account a;
  a.email = email;
  a.password = pw;
  a.user_id = data["user_id"].get<std::string>();
  a.username = data["username"].get<std::string>();
  a.device_id = data["device_id"].get<std::string>();
  a.client_device_id = client_device;
  a.access = data["access_token"].get<std::string>();
  a.refresh = data["refresh_token"].get<std::string>();
  return a;
}

// Registering only sends the mail; the tokens come with the reply to verify-email. An empty email
// gets a unique one, and an empty device id is derived from the email, so separate accounts get
// separate devices.
Account TestServer::create_account(const std::string& email_in, const std::string& password,
                                   const std::string& client_device_in) {
  std::string email = email_in.empty() ? unique_email() : email_in;
  std::string client_device = client_device_in.empty() ? "inst-" + email : client_device_in;
  Response r = post("/auth/register",
                    {{"email", email}, {"password", password}, {"captcha_id", solve_captcha()}});
  if (r.status != 200) throw std::runtime_error("register: " + r.body);
  std::string code = mail_code(email);
  Response v = post("/auth/verify-email", {{"email", email},
                                           {"code", code},
                                           {"device_id", client_device},
                                           {"device_name", "测试设备"},
                                           {"device_type", "web"}});
  if (v.status != 200) throw std::runtime_error("verify: " + v.body);
  return account_from(v.j["data"], email, password, client_device);
}

Account TestServer::login(const std::string& email, const std::string& password,
                          const std::string& client_device) {
  Response r = post("/auth/login", {{"email", email},
                                    {"password", password},
                                    {"captcha_id", solve_captcha()},
                                    {"device_id", client_device},
                                    {"device_name", "另一台"},
                                    {"device_type", "desktop"}});
  if (r.status != 200) throw std::runtime_error("login: " + r.body);
  return account_from(r.j["data"], email, password, client_device);
}

RawConnection::RawConnection(int port, const std::string& source_ip) {
  // SOCK_CLOEXEC keeps a server started later from inheriting this socket; a copy held there would
  // keep the connection open after it is closed here.
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error("socket failed");
  if (!source_ip.empty()) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source_ip.c_str(), &from.sin_addr);
    // The port in `from` is left at 0, so only the source address is fixed and the kernel still
    // picks the port.
    if (bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
      throw std::runtime_error("cannot bind " + source_ip);
    }
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  if (connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    throw std::runtime_error("connect failed");
  }
}

// The port returned here is what identifies this connection in the kernel's table for
// server_read_all and server_closed.
int RawConnection::local_port() const {
  sockaddr_in self{};
  socklen_t len = sizeof self;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&self), &len);
  return ntohs(self.sin_port);
}

namespace {

// Whether any of the server's ends of connections to `port` from `peers` (the clients' ports)
// is `waiting` by its TCP state (1: established) and receive queue, as /proc/net/tcp shows
// them; nullopt when the table cannot be read.
std::optional<bool> any_server_end(int port, const std::set<int>& peers,
                                   const std::function<bool(unsigned state, unsigned long rx)>& waiting) {
  // Lines: "sl: local_address rem_address st tx_queue:rx_queue ...", addresses as hex IP:port.
  FILE* table = fopen("/proc/net/tcp", "r");
  if (!table) return std::nullopt;
  char line[512];
  bool found = false;
  // The first line holds the column titles. If even that cannot be read, the result is nullopt and
  // not "none found".
  bool read = fgets(line, sizeof line, table) != nullptr;
  unsigned local_port = 0, remote_port = 0, state = 0;
  unsigned long tx = 0, rx = 0;
  while (read && !found && fgets(line, sizeof line, table)) {
    // The numbers are hexadecimal: a row with ports 1F90 and C350, state 01 and queues 0:F gives
    // local 8080, remote 50000, state 1 and rx 15.
    if (sscanf(line, "%*u: %*x:%x %*x:%x %x %lx:%lx", &local_port, &remote_port, &state, &tx,
               &rx) != 5) {
      continue;
    }
    // The client's end of a loopback connection has a row of its own with the ports swapped, so it
    // does not match. Addresses are not compared, so clients on other loopback addresses are found
    // too.
    found = static_cast<int>(local_port) == port && peers.count(static_cast<int>(remote_port)) &&
            waiting(state, rx);
  }
  fclose(table);
  if (!read) return std::nullopt;
  return found;
}

// The deadline is checked after each look, so even a bound of 0 looks once. An unreadable table
// gives false at once, since nothing could be confirmed.
bool until_no_server_end(int port, const std::set<int>& peers, std::chrono::milliseconds bound,
                         const std::function<bool(unsigned state, unsigned long rx)>& waiting) {
  auto deadline = std::chrono::steady_clock::now() + bound;
  while (true) {
    std::optional<bool> any = any_server_end(port, peers, waiting);
    if (!any) return false;
    if (!*any) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

bool server_read_all(int port, const std::vector<const RawConnection*>& conns,
                     std::chrono::milliseconds bound) {
  std::set<int> peers;
  for (const auto* c : conns) peers.insert(c->local_port());
  return until_no_server_end(port, peers, bound,
                             [](unsigned, unsigned long rx) { return rx != 0; });
}

// Any state but established counts as closed, including the one the server's end enters when the
// client finishes sending first. The answer therefore tells something only while `conn` has not
// shut down its own side.
bool server_closed(int port, const RawConnection& conn, std::chrono::milliseconds bound) {
  constexpr unsigned kEstablished = 1;
  return until_no_server_end(port, {conn.local_port()}, bound,
                             [](unsigned state, unsigned long) { return state == kEstablished; });
}

RawConnection::~RawConnection() {
  if (fd_ >= 0) close(fd_);
}

// One send may take only part of the bytes, so the rest is sent in turn, blocking while the server
// does not read. MSG_NOSIGNAL makes a closed connection return an error here instead of raising
// SIGPIPE.
bool RawConnection::send_all(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Asks the socket only: bytes that read_reply already took in beyond its own reply sit in pending_
// and do not count.
bool RawConnection::readable(std::chrono::milliseconds wait) const {
  pollfd p{fd_, POLLIN, 0};
  return poll(&p, 1, static_cast<int>(wait.count())) > 0;
}

int RawConnection::peeked_status() const {
  // Twelve bytes hold "HTTP/1.1 200": nine up to the space, then three digits. The thirteenth
  // stays zero and ends the text for atoi.
  char line[13] = {};
  if (recv(fd_, line, 12, MSG_PEEK | MSG_DONTWAIT) < 12 || std::string(line, 9) != "HTTP/1.1 ") {
    return 0;
  }
  return std::atoi(line + 9);
}

// pending_ keeps what was received beyond one reply, so pipelined replies come out one per call.
// After a timeout the partial reply stays there too, and a later call can finish it.
Response RawConnection::read_reply(std::chrono::milliseconds timeout, bool to_head) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  Response out;
  size_t head_end = std::string::npos;
  // Counts the bytes of pending_ that make up this whole reply; npos until the head is complete.
  size_t need = std::string::npos;
  while (true) {
    if (head_end == std::string::npos) {
      head_end = pending_.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        std::string head = pending_.substr(0, head_end);
        std::smatch m;
        if (std::regex_search(head, m, std::regex(R"(^HTTP/1\.[01] (\d{3}))"))) {
          out.status = std::stoi(m[1].str());
        }
        std::stringstream lines(head);
        std::string line;
        std::getline(lines, line);
        while (std::getline(lines, line)) {
          if (!line.empty() && line.back() == '\r') line.pop_back();
          auto colon = line.find(':');
          if (colon == std::string::npos) continue;
          std::string value = line.substr(colon + 1);
          // For a value of nothing but spaces find_first_not_of gives npos, and the erase then
          // leaves it empty.
          value.erase(0, value.find_first_not_of(' '));
          out.headers.emplace(line.substr(0, colon), value);
        }
        std::string length = out.header("Content-Length");
        // With the head ending at 100 and Content-Length 20, need is 124 and the body starts at
        // 104. Without a Content-Length the body is taken as empty.
        need = head_end + 4 + (length.empty() || to_head ? 0 : std::stoul(length));
        if (out.status == 100) {  // an interim reply: the real one follows
          pending_.erase(0, head_end + 4);
          out = Response();
          head_end = need = std::string::npos;
          // Back to the search before polling, since the final reply may already have arrived in
          // the same read.
          continue;
        }
      }
    }
    if (need != std::string::npos && pending_.size() >= need) break;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The time left shrinks over the whole reply, so a server sending a byte at a time cannot
    // stretch the timeout.
    if (left.count() <= 0) return Response();
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return Response();
    char buf[65536];
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
      // A close before the head is complete counts as no reply. After it, the reply is returned
      // with as much of the body as came, which may be less than Content-Length.
      if (need == std::string::npos) return Response();
      break;
    }
    pending_.append(buf, static_cast<size_t>(n));
  }
  out.body = pending_.substr(head_end + 4, need - head_end - 4);
  pending_.erase(0, std::min(need, pending_.size()));
  out.j = json::parse(out.body, nullptr, false);
  if (out.j.is_discarded()) out.j = nullptr;
  return out;
}

std::string server_binary() {
  // Benches compare builds: MERIVANE_SERVER_BIN names another server binary to run.
  const char* bin = std::getenv("MERIVANE_SERVER_BIN");
  // The first name is the environment variable, the second a macro fixed at build time. A variable
  // set to nothing counts as unset.
  return bin && *bin ? bin : MERIVANE_SERVER_BIN;
}

bool own_server_build() { return server_binary() == MERIVANE_SERVER_BIN; }

std::string login_head_of_fields(int fields, size_t value_size) {
  std::string head = "POST /api/v1/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1\r\n";
  for (int i = 0; i < fields; ++i) {
    // Empty fields are the four bytes "a:" and CRLF, so 16,352 of them take 65,408 bytes. Host and
    // Content-Length come on top: 98 numbered fields make a head of 100.
    head += (value_size == 0 ? "a" : "x-" + std::to_string(i)) + ":" +
            std::string(value_size, 'v') + "\r\n";
  }
  return head + "\r\n";
}

// The bodies offered come to 232.5 MiB, 40 MiB, 2.5 MiB and 80 KiB, then 100 single bytes. Each
// tier's smaller pieces fit into a gap too small for one of the tier before.
std::vector<std::unique_ptr<RawConnection>> fill_budget_anonymously(int port) {
  const std::string push_head =
      "POST /api/v1/sync/push HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
      "Content-Length: 16777216\r\n\r\n";
  // A tier offers more than twice the room the one before may leave: a client refused for want
  // of room gives back all it held.
  const struct {
    int clients;
    std::string bytes;
  } tiers[] = {
      {15, push_head + std::string((15u << 20) + (1u << 19), 'b')},
      {40, push_head + std::string(1u << 20, 'b')},
      {80, push_head + std::string(32u << 10, 'b')},
      {80, push_head + std::string(1u << 10, 'b')},
      {100, "P"},
  };
  std::vector<std::unique_ptr<RawConnection>> conns;
  for (const auto& tier : tiers) {
    std::vector<const RawConnection*> sent;
    for (int i = 0; i < tier.clients; ++i) {
      conns.push_back(std::make_unique<RawConnection>(port));
      // A refused body may be cut off once the refusal is out.
      conns.back()->send_all(tier.bytes);
      // The plain pointer stays good while `conns` grows, because the vector moves the unique_ptrs
      // and not the connections.
      sent.push_back(conns.back().get());
    }
    // Without this wait the small clients could take room while large bodies are still arriving,
    // and the tiers would not fill the budget in order.
    if (!server_read_all(port, sent, std::chrono::seconds(60))) {
      throw std::runtime_error("the server never read the anonymous clients' bytes");
    }
  }
  return conns;
}

// The 7 is the three bytes of one more "[]," plus the four of the closing "[]]}". For size 20 the
// text grows from 10 to 13 to 16, and the ending makes exactly 20. The least it returns is 14
// bytes.
std::string many_small_values(size_t size) {
  std::string body = R"({"email":[)";
  while (body.size() + 7 <= size) body += "[],";
  return body + "[]]}";
}

// `extra_headers` goes in as it stands, so each line in it must end with CRLF. Content-Length
// counts the body's bytes and is sent as 0 for an empty one.
std::string http_request(const std::string& method, const std::string& path,
                         const std::string& body, const std::string& extra_headers) {
  return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra_headers +
         "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

namespace {
struct Conn {
  sqlite3* db = nullptr;
  explicit Conn(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("open db");
    // The server process uses the same file, so a lock it holds is waited out for up to 5 s before
    // a statement fails as busy.
    sqlite3_busy_timeout(db, 5000);
  }
  ~Conn() { sqlite3_close(db); }
};
}  // namespace

// Opens a connection for this call alone, so no lock outlives it. sqlite3_exec accepts several
// statements separated by semicolons.
void TestServer::sql(const std::string& statement) {
  Conn c(db_);
  char* err = nullptr;
  if (sqlite3_exec(c.db, statement.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    // SQLite allocated the message, so it is copied before sqlite3_free releases it.
    std::string msg = err ? err : "?";
    sqlite3_free(err);
    throw std::runtime_error("sql: " + msg);
  }
}

// Gives the first column of the first row. No row, a NULL and an empty text all come back as "".
std::string TestServer::sql_text(const std::string& query) {
  Conn c(db_);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(c.db, query.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    throw std::runtime_error(std::string("sql: ") + sqlite3_errmsg(c.db));
  }
  std::string out;
  if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0)) {
    // The copy must be made before sqlite3_finalize, which invalidates the column's text.
    out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  }
  sqlite3_finalize(st);
  return out;
}

// Returns -1 when sql_text gives "", so a stored -1 looks the same as no row. Text that does not
// start with a number throws from std::stoll.
int64_t TestServer::sql_int(const std::string& query) {
  std::string t = sql_text(query);
  return t.empty() ? -1 : std::stoll(t);
}

}  // namespace mt
