#include "server_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace mt {
namespace fs = std::filesystem;

std::string Response::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? "" : it->second;
}

std::string unique_email(const std::string& prefix) {
  static std::atomic<int> n{0};
  return prefix + "-" + std::to_string(getpid()) + "-" + std::to_string(++n) + "@example.com";
}

TestServer::TestServer(std::vector<std::string> extra_args, std::string data_dir) {
  if (data_dir.empty()) {
    char tmpl[] = "/tmp/merivane-server-test-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
  } else {
    dir_ = data_dir;
    own_dir_ = false;
  }
  db_ = dir_ + "/server.sqlite";
  outbox_ = dir_ + "/outbox";
  err_path_ = dir_ + "/stderr.log";

  std::vector<std::string> args = {MERIVANE_SERVER_BIN,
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
  args.insert(args.end(), extra_args.begin(), extra_args.end());

  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], STDOUT_FILENO);
    int err = open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err >= 0) dup2(err, STDERR_FILENO);
    close(out[0]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);

  // The server prints the port it picked.
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::smatch m;
  std::regex re(R"(listening on http://127\.0\.0\.1:(\d+))");
  while (!std::regex_search(line, m, re)) {
    if (std::chrono::steady_clock::now() > deadline) break;
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char buf[256];
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  if (!std::regex_search(line, m, re)) {
    throw std::runtime_error("server did not start: " + stderr_text());
  }
  port_ = std::stoi(m[1].str());
  client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
  client_->set_keep_alive(true);
  client_->set_read_timeout(30, 0);
}

int TestServer::stop() {
  client_.reset();
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  int status = 0;
  for (int i = 0; i < 250; ++i) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return -1;
}

TestServer::~TestServer() {
  stop();
  if (own_dir_) {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
}

std::string TestServer::stderr_text() const {
  std::ifstream in(err_path_);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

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
  httplib::Result r = send();
  Response out;
  if (!r) throw std::runtime_error("no reply to " + method + " " + path);
  out.status = r->status;
  out.body = r->body;
  out.headers = r->headers;
  out.j = json::parse(out.body, nullptr, false);
  if (out.j.is_discarded()) out.j = nullptr;
  return out;
}

static httplib::Headers auth_headers(const std::string& token) {
  httplib::Headers h;
  if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
  return h;
}

Response TestServer::get(const std::string& path, const std::string& token) {
  return request("GET", "/api/v1" + path, "", auth_headers(token));
}
Response TestServer::post(const std::string& path, const json& body, const std::string& token) {
  return request("POST", "/api/v1" + path, body.dump(), auth_headers(token));
}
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

int TestServer::captcha_gap(const std::string& id) {
  return static_cast<int>(sql_int("SELECT gap_x FROM captchas WHERE id = '" + id + "'"));
}

std::string TestServer::solve_captcha() {
  std::string id = new_challenge();
  Response r = post("/captcha/verify", {{"id", id}, {"x", captcha_gap(id)}});
  if (r.status != 200) throw std::runtime_error("captcha verify: " + r.body);
  return id;
}

std::string TestServer::mail_code(const std::string& email, const std::string& kind) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(outbox_, ec)) {
    std::string name = e.path().filename().string();
    if (e.path().extension() == ".eml" && name.find("-" + kind + "-") != std::string::npos) {
      files.push_back(e.path());
    }
  }
  std::sort(files.rbegin(), files.rend());
  std::string lower_to = "To: <" + email + ">";
  std::regex code_re("验证码是：([0-9]{6})");
  for (auto& f : files) {
    std::ifstream in(f);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    if (text.find(lower_to) == std::string::npos) continue;
    std::smatch m;
    if (std::regex_search(text, m, code_re)) return m[1].str();
  }
  return "";
}

int TestServer::mail_count() const {
  int n = 0;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(outbox_, ec)) n += e.path().extension() == ".eml";
  return n;
}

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

namespace {
struct Conn {
  sqlite3* db = nullptr;
  explicit Conn(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("open db");
    sqlite3_busy_timeout(db, 5000);
  }
  ~Conn() { sqlite3_close(db); }
};
}  // namespace

void TestServer::sql(const std::string& statement) {
  Conn c(db_);
  char* err = nullptr;
  if (sqlite3_exec(c.db, statement.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "?";
    sqlite3_free(err);
    throw std::runtime_error("sql: " + msg);
  }
}

std::string TestServer::sql_text(const std::string& query) {
  Conn c(db_);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(c.db, query.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    throw std::runtime_error(std::string("sql: ") + sqlite3_errmsg(c.db));
  }
  std::string out;
  if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0)) {
    out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  }
  sqlite3_finalize(st);
  return out;
}

int64_t TestServer::sql_int(const std::string& query) {
  std::string t = sql_text(query);
  return t.empty() ? -1 : std::stoll(t);
}

}  // namespace mt
