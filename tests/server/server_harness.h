// Runs the real merivane-server on a free loopback port for a test and talks to it over HTTP.
// Accounts are made as a user makes them: the captcha's answer is read from the server's SQLite
// file and the mailed code from its outbox.
#pragma once

#include <httplib.h>

#include <chrono>
#include <future>
#include <memory>
#include <string_view>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace mt {

using json = nlohmann::ordered_json;

struct Response {
  int status = 0;
  std::string body;
  httplib::Headers headers;
  json j;  // parsed body, or null
  std::string header(const std::string& name) const;
};

struct Account {
  std::string email, password, user_id, username, device_id, client_device_id, access, refresh;
};

class TestServer {
 public:
  // With `data_dir`, the database and outbox live there and survive this server (for restarts).
  // `binary` names another build of the server to run (held_requests.h runs one).
  explicit TestServer(std::vector<std::string> extra_args = {}, std::string data_dir = "",
                      std::string binary = "");
  ~TestServer();
  // Sends SIGTERM and waits; returns the exit status as waitpid gives it (-1 if it had to be
  // killed).
  int stop();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return port_; }
  int pid() const { return pid_; }
  // Resident memory of the server process now, and its peak so far, in KiB.
  int64_t rss_kib() const;
  int64_t peak_rss_kib() const;
  const std::string& db_path() const { return db_; }
  const std::string& outbox() const { return outbox_; }
  std::string stderr_text() const;

  Response request(const std::string& method, const std::string& path, const std::string& body,
                   const httplib::Headers& headers,
                   const std::string& content_type = "application/json");
  Response get(const std::string& path, const std::string& token = "");
  Response post(const std::string& path, const json& body, const std::string& token = "");
  Response post_raw(const std::string& path, const std::string& body,
                    const std::string& token = "");
  Response put(const std::string& path, const json& body, const std::string& token = "");
  Response del(const std::string& path, const std::string& token = "");

  // --- flows ---
  std::string new_challenge();
  int captcha_gap(const std::string& challenge_id);
  std::string solve_captcha();
  // Newest code mailed to `email` ("register" or "reset"), waiting up to 10 s for it to be
  // written; "" when none came.
  std::string mail_code(const std::string& email, const std::string& kind = "register");
  int mail_count() const;
  Account create_account(const std::string& email = "", const std::string& password = "secret123",
                         const std::string& client_device = "");
  Account login(const std::string& email, const std::string& password,
                const std::string& client_device);

  // --- direct database access, as an operator with the file would have ---
  void sql(const std::string& statement);
  std::string sql_text(const std::string& query);
  int64_t sql_int(const std::string& query);

 private:
  std::string newest_code(const std::string& email, const std::string& kind) const;

  std::string dir_, db_, outbox_, err_path_;
  int port_ = 0;
  int pid_ = -1;
  bool own_dir_ = true;
  std::unique_ptr<httplib::Client> client_;
};

std::string unique_email(const std::string& prefix = "u");

// TestServer::post on a connection of its own, from a thread of its own: for a request that
// waits in the server while the test sends others.
std::future<Response> post_in_background(int port, const std::string& path, const json& body,
                                         const std::string& token = "");

// Reads a child process's standard output from `fd` until a line matching `announce` (whose first
// group is the port it listens on) has come, for at most 20 s, then closes `fd`. Returns the
// port, or 0 when the child never announced one.
int read_announced_port(int fd, const std::string& announce);

// A plain TCP connection to the server, optionally from another loopback address (127.0.0.2),
// for what the client library cannot send: stalled heads, chunked bodies, other sources.
class RawConnection {
 public:
  explicit RawConnection(int port, const std::string& source_ip = "");
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  int fd() const { return fd_; }
  int local_port() const;
  // False once the server no longer takes bytes.
  bool send_all(std::string_view bytes);
  // Whether a reply (or the server's close) is waiting to be read.
  bool readable(std::chrono::milliseconds wait = std::chrono::milliseconds(0)) const;
  // The status line of a reply waiting here (peeked, so the rest stays unread); 0 for none.
  int peeked_status() const;
  // One reply: head and a Content-Length body (none for the reply to a HEAD, `to_head`);
  // status 0 when none came within `timeout`.
  Response read_reply(std::chrono::milliseconds timeout, bool to_head = false);

 private:
  int fd_ = -1;
  std::string pending_;
};

// Waits until the server listening on `port` has read every byte sent to it on `conns` (its
// sockets' receive queues, as /proc/net/tcp shows them, are empty or gone): what is sent next
// reaches it in a read of its own. False when that did not happen within `bound`.
bool server_read_all(int port, const std::vector<const RawConnection*>& conns,
                     std::chrono::milliseconds bound);

// Waits until the server listening on `port` has closed its end of `conn` (it is no longer
// established, whatever it still has to send): false when that did not happen within `bound`.
bool server_closed(int port, const RawConnection& conn, std::chrono::milliseconds bound);

// As many values as JSON packs into `size` bytes, under a name the routes read
// ({"email":[[],[],...]}): an empty list is three bytes of text, and some eighty parsed.
std::string many_small_values(size_t size);

// A login's head with `fields` field lines, each `value_size` bytes of value (`a:` lines when 0),
// announcing a one-byte body it never sends.
std::string login_head_of_fields(int fields, size_t value_size);

// Clients without a token holding all they may, sent in tiers of falling size so that where the
// server reads their bodies, what they hold fills its budget to within a few dozen bytes: push
// bodies of 15.5 MiB, 1 MiB, 32 KiB and 1 KiB (each announcing 16 MiB), then heads of one byte.
// Each tier is sent once the server has read the one before. They hold until closed.
std::vector<std::unique_ptr<RawConnection>> fill_budget_anonymously(int port);

// What the server's resident memory may reach with its buffer budget full (README, "Memory").
constexpr int64_t kStatedPeakMiB = 320;
// What it may still hold 2 s after a burst is over (README, "Memory").
constexpr int64_t kStatedAfterBurstMiB = 64;

// The server binary tests run: this build's, or another that MERIVANE_SERVER_BIN names.
std::string server_binary();

// Whether the servers run are this build's own, not another binary named by MERIVANE_SERVER_BIN
// (such as one built with ThreadSanitizer, whose shadow memory takes several times the server's).
bool own_server_build();

// A whole HTTP/1.1 request as text, with Content-Length.
std::string http_request(const std::string& method, const std::string& path,
                         const std::string& body = "", const std::string& extra_headers = "");

}  // namespace mt
