// Codes mailed through a real SMTP server on loopback (aiosmtpd, as a separate process).
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "server_harness.h"

using mt::json;
using mt::Response;
using mt::TestServer;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps a mail's line endings as they were written. A file that can't be opened gives
// an empty string, not an error.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The receiver process: takes mail for any address except those starting with "refuse".
class SmtpReceiver {
 public:
  // Returns only once the child has announced its port, so url() is usable straight away. The
  // entries of `login` follow the directory on the script's command line; without them the script
  // gets the directory alone.
  explicit SmtpReceiver(std::vector<std::string> login = {}) {
    // mkdtemp overwrites the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char tmpl[] = "/tmp/merivane-smtp-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    std::vector<std::string> args = {"/usr/bin/python3", MERIVANE_SMTP_RECEIVER, dir_};
    args.insert(args.end(), login.begin(), login.end());
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      int quiet = open("/dev/null", O_WRONLY);  // aiosmtpd warns about plain-text logins
      if (quiet >= 0) dup2(quiet, STDERR_FILENO);
      // execv wants mutable, null-terminated pointers. They point into the strings of `args`,
      // which must therefore stay alive and unchanged until the exec.
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      // Reached only if execv fails. _exit skips the exit handlers and stdio buffers copied from
      // the test process, which exit would run and flush a second time.
      _exit(127);
    }
    // While the parent held its own write end, reading out[0] could never reach end of file, even
    // with the child dead.
    close(out[1]);
    port_ = mt::read_announced_port(out[0], R"(port (\d+)\n)");
    if (port_ == 0) throw std::runtime_error("SMTP receiver did not start");
  }
  ~SmtpReceiver() {
    // Waiting for the child before deleting means it can't write into the directory during the
    // removal, and leaves no zombie. The error_code overload keeps a failed removal from throwing
    // out of the destructor.
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string url() const { return "smtp://127.0.0.1:" + std::to_string(port_); }
  // Reads the directory anew on each call, so a later call sees later mail. The order is that of
  // the file names, as directory iteration promises none.
  std::vector<std::string> messages() const {
    std::vector<fs::path> files;
    for (auto& e : fs::directory_iterator(dir_)) {
      if (e.path().extension() == ".eml") files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> out;
    for (auto& f : files) out.push_back(read_text(f));
    return out;
  }

 private:
  std::string dir_;
  int pid_ = -1;
  int port_ = 0;
};

// A mail server that accepts connections and never says a word. Remembers how many it took and
// how many the other side has closed since.
class HangingRelay {
 public:
  HangingRelay() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // sin_port stays zero from the initialiser, so the kernel picks a free port and getsockname
    // reads it back. Listening starts before the thread does, so a client can connect as soon as
    // the constructor returns.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 16) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      throw std::runtime_error("hanging relay: cannot listen");
    }
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      // Slot 0 is the listening socket and clients start at 1. The vector belongs to the thread
      // alone; other threads see just the atomic counters, so no lock is needed.
      std::vector<pollfd> fds = {{fd_, POLLIN, 0}};
      while (!stop_) {
        // The 50 ms timeout bounds how long the destructor waits for the loop to notice stop_.
        if (poll(fds.data(), fds.size(), 50) <= 0) continue;
        for (size_t i = 1; i < fds.size(); ++i) {
          char buf[256];
          // Bytes received are thrown away, and what exceeds the buffer is reported by the next
          // poll. A read of 0 or an error means the other side is gone.
          if ((fds[i].revents & (POLLIN | POLLHUP)) && read(fds[i].fd, buf, sizeof buf) <= 0) {
            close(fds[i].fd);
            fds[i].fd = -1;  // poll skips it from now on
            ++closed_;
          }
        }
        // Accepting comes after the loop over the clients, so push_back never moves the vector
        // while it is walked. The new entry is first looked at after the next poll.
        if (fds[0].revents & POLLIN) {
          int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
          if (c >= 0) {
            fds.push_back({c, POLLIN, 0});
            ++accepted_;
          }
        }
      }
      // Connections still open at shutdown are closed here without counting in closed_, which
      // stands for those the other side ended.
      for (size_t i = 1; i < fds.size(); ++i) {
        if (fds[i].fd >= 0) close(fds[i].fd);
      }
    });
  }
  ~HangingRelay() {
    // The thread must have ended before fd_ is closed, since it polls and accepts on that
    // descriptor until then.
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  std::string url() const { return "smtp://127.0.0.1:" + std::to_string(port_); }
  int accepted() const { return accepted_; }
  int closed_by_server() const { return closed_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0}, closed_{0};
  std::thread thread_;
};

// Waits for `done` to hold, up to 30 s.
template <class F>
bool eventually(F done) {
  // The condition is tested before the deadline, so it is evaluated at least once, and a slow
  // `done` can run past the 30 s.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Solves a new captcha on each call, so build a new body for every request.
json register_body(TestServer& s, const std::string& email) {
  return {{"email", email}, {"password", "secret123"}, {"captcha_id", s.solve_captcha()}};
}

// Searches the raw message, so the text must stand there unencoded. "验证码是：123456" gives "123456";
// no match gives an empty string, which callers catch by its length.
std::string code_in(const std::string& message) {
  std::smatch m;
  static const std::regex re("验证码是：([0-9]{6})");
  return std::regex_search(message, m, re) ? m[1].str() : "";
}

}  // namespace

TEST(Mail, CodesGoThroughSmtpAndNeverIntoTheLog) {
  SmtpReceiver smtp;
  TestServer s({"--smtp-url", smtp.url(), "--smtp-from", "codes@merivane.test"});
  std::string email = mt::unique_email("mail");
  Response r = s.post("/auth/register", register_body(s, email));
  ASSERT_EQ(r.status, 200) << r.body;

  // Read without waiting: the mail must already be delivered when registration answers 200.
  auto messages = smtp.messages();
  ASSERT_EQ(messages.size(), 1u);
  const std::string& m = messages[0];
  EXPECT_NE(m.find("X-Envelope-To: " + email), std::string::npos);
  EXPECT_NE(m.find("To: <" + email + ">"), std::string::npos);
  EXPECT_NE(m.find("From: Merivane <codes@merivane.test>"), std::string::npos);
  std::string code = code_in(m);
  // Has to stop the test here, because an empty code would be "found" at position 0 of the log
  // below.
  ASSERT_EQ(code.size(), 6u);
  EXPECT_EQ(s.mail_count(), 0);  // no outbox beside SMTP
  std::string log = s.stderr_text();
  EXPECT_NE(log.find("mail to=" + email + " kind=register sent"), std::string::npos) << log;
  // Looking for the digits themselves catches the code under any label; the next check catches the
  // label with any value.
  EXPECT_EQ(log.find(code), std::string::npos) << log;
  EXPECT_EQ(log.find("code="), std::string::npos) << log;

  // Verifying with the mailed digits shows that they are the code the server stored.
  Response v = s.post("/auth/verify-email", {{"email", email},
                                             {"code", code},
                                             {"device_id", "mail-device"},
                                             {"device_name", "测试"},
                                             {"device_type", "web"}});
  EXPECT_EQ(v.status, 200) << v.body;
}

TEST(Mail, ARefusedSendAnswersTheFailureTextAndLogsNoCode) {
  SmtpReceiver smtp;
  TestServer s({"--smtp-url", smtp.url(), "--smtp-from", "codes@merivane.test"});
  std::string email = mt::unique_email("refuse");
  for (int attempt = 0; attempt < 2; ++attempt) {
    // The refused code is taken back, so asking again at once is no "too frequent".
    Response r = s.post("/auth/register", register_body(s, email));
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_EQ(r.j.value("message", ""), "服务器内部错误，请稍后重试");
    // The relay's 550 reply belongs in the log, checked below, and not in what the client is told.
    EXPECT_EQ(r.body.find("550"), std::string::npos);
  }
  EXPECT_TRUE(smtp.messages().empty());
  EXPECT_EQ(s.sql_int("SELECT COUNT(*) FROM email_codes"), 0);
  std::string log = s.stderr_text();
  EXPECT_NE(log.find("mail to=" + email + " kind=register not sent"), std::string::npos) << log;
  EXPECT_NE(log.find("550"), std::string::npos) << log;
  EXPECT_EQ(log.find("code="), std::string::npos) << log;
  EXPECT_EQ(log.find("验证码"), std::string::npos) << log;
}

TEST(Mail, CredentialsComeFromAFileOrTheEnvironment) {
  SmtpReceiver smtp({"mailer", "s3cret-pass"});
  char tmpl[] = "/tmp/merivane-smtp-cred-XXXXXX";
  int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  // User name on the first line, password on the second, matching the login given to the receiver.
  const std::string creds = "mailer\ns3cret-pass\n";
  ASSERT_EQ(write(fd, creds.data(), creds.size()), static_cast<ssize_t>(creds.size()));
  close(fd);
  {
    TestServer s({"--smtp-url", smtp.url(), "--smtp-from", "codes@merivane.test",
                  "--smtp-credentials", tmpl});
    EXPECT_EQ(s.post("/auth/register", register_body(s, mt::unique_email("file"))).status, 200);
  }
  unlink(tmpl);
  // Set only after the first server is gone and before the second starts, so each run has a single
  // source of credentials.
  setenv("MERIVANE_SMTP_USER", "mailer", 1);
  setenv("MERIVANE_SMTP_PASSWORD", "s3cret-pass", 1);
  {
    TestServer s({"--smtp-url", smtp.url(), "--smtp-from", "codes@merivane.test"});
    EXPECT_EQ(s.post("/auth/register", register_body(s, mt::unique_email("env"))).status, 200);
  }
  unsetenv("MERIVANE_SMTP_USER");
  unsetenv("MERIVANE_SMTP_PASSWORD");
  // One receiver outlives both servers, so its count covers both: one mail from the file run, one
  // from the environment run.
  EXPECT_EQ(smtp.messages().size(), 2u);
}

TEST(Mail, AddressesThatWouldBreakAHeaderAreRefused) {
  TestServer s;
  // In turn: a line break that would add a Bcc header, a quoted comma, a stray angle bracket, a
  // second address after a semicolon, and a control character. The \x7f escape ends at the @
  // because that is no hex digit; a digit or a letter from a to f there would be read into it.
  for (std::string email :
       {"a@b.cn>\r\nBcc: x@y.cn", "\"a,b\"@b.cn", "a<b@c.cn", "a@b.cn;c@d.cn", "a\x7f@b.cn"}) {
    Response r = s.post("/auth/register", register_body(s, email));
    EXPECT_EQ(r.status, 400) << email;
    // The message is compared too, so a 400 for another reason, such as the captcha, doesn't pass.
    EXPECT_EQ(r.j.value("message", ""), "邮箱格式不正确");
  }
  EXPECT_EQ(s.mail_count(), 0);
}

// The relay refuses the address, or takes the connection and never answers: either way
// "忘记密码" answers a registered address exactly as an unknown one, before the mail is tried,
// and the failure only shows in the log (its code taken back, so asking again works at once).
TEST(Mail, ForgotPasswordAnswersAlikeWhateverTheRelayDoes) {
  for (bool hanging : {false, true}) {
    SCOPED_TRACE(hanging ? "hanging relay" : "refusing relay");
    // Only one of the two is built per round. Both are declared before the server, so the relay
    // outlives it.
    std::optional<SmtpReceiver> refusing;
    std::optional<HangingRelay> silent;
    if (hanging) {
      silent.emplace();
    } else {
      refusing.emplace();
    }
    char tmpl[] = "/tmp/merivane-forgot-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string known = mt::unique_email("refuse-known");  // the receiver refuses these
    {
      // The account is made by a server without a relay, as its code could not be mailed to a
      // refused address. That server is gone before the next one opens the same directory.
      TestServer outbox({}, tmpl);
      outbox.create_account(known);
    }
    TestServer s({"--smtp-url", hanging ? silent->url() : refusing->url(), "--smtp-from",
                  "codes@merivane.test", "--smtp-timeout", "2"},
                 tmpl);
    Response a = s.post("/auth/forgot-password", {{"email", known}, {"captcha_id", s.solve_captcha()}});
    const std::string failed_line = "mail to=" + known + " kind=reset not sent";
    // Answered before the relay was given up on: shown where giving up takes the whole
    // --smtp-timeout; a refusing relay may be given up on before this thread looks.
    if (hanging) {
      EXPECT_EQ(s.stderr_text().find(failed_line), std::string::npos);
    }
    Response b = s.post("/auth/forgot-password",
                        {{"email", mt::unique_email("refuse-nobody")}, {"captcha_id", s.solve_captcha()}});
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.body, b.body);
    EXPECT_EQ(a.j["data"]["message"], "若该邮箱已注册，验证码已发送");

    // Waits for both effects together, since the log line and the removal of the code need not
    // appear at the same instant.
    ASSERT_TRUE(eventually([&] {
      return s.stderr_text().find(failed_line) != std::string::npos &&
             s.sql_int("SELECT COUNT(*) FROM email_codes") == 0;
    })) << s.stderr_text();
    if (hanging) {
      // Two requests but one connection: the unknown address never led to a mail attempt.
      EXPECT_EQ(silent->accepted(), 1);
      EXPECT_TRUE(eventually([&] { return silent->closed_by_server() == 1; }));
    }
    std::string log = s.stderr_text();
    EXPECT_EQ(log.find("refuse-nobody"), std::string::npos) << log;
    EXPECT_EQ(log.find("code="), std::string::npos) << log;
    // The failed code no longer counts against the once-a-minute limit.
    EXPECT_EQ(s.sql_int("SELECT COUNT(*) FROM mail_log WHERE purpose = 'reset'"), 0);
    // The server has to be down before its data directory is deleted.
    s.stop();
    std::error_code ec;
    fs::remove_all(tmpl, ec);
  }
}

// Registration waits for its code, so a relay that never answers is given up on (after
// --smtp-timeout) and the user is told the mail failed.
TEST(Mail, RegistrationGivesUpOnAHangingRelayAndSaysSo) {
  HangingRelay relay;
  TestServer s({"--smtp-url", relay.url(), "--smtp-from", "codes@merivane.test",
                "--smtp-timeout", "1"});
  std::string email = mt::unique_email("hang");
  Response r = s.post("/auth/register", register_body(s, email));
  EXPECT_EQ(r.status, 500) << r.body;
  EXPECT_EQ(r.j.value("message", ""), "服务器内部错误，请稍后重试");
  EXPECT_EQ(relay.accepted(), 1);
  // The relay's thread notices the close a little after the server makes it, so this count is
  // waited for and not read once.
  EXPECT_TRUE(eventually([&] { return relay.closed_by_server() == 1; }));
  EXPECT_EQ(s.sql_int("SELECT COUNT(*) FROM email_codes"), 0);
  EXPECT_NE(s.stderr_text().find("mail to=" + email + " kind=register not sent"), std::string::npos);
}
