// Outgoing mail. Without SMTP settings each message is written to the outbox directory (one
// .eml file) and its code logged on stderr, for development and tests. With them it goes out
// through libcurl's SMTP client, and no code is ever logged. Codes are never part of a reply.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace merivane::server {

struct SmtpSettings {
  std::string url;   // smtps://host[:port] or smtp://host[:port] (STARTTLS unless loopback)
  std::string from;  // envelope and header sender
  std::string user, password;  // empty: no login
};

// An address that can stand in a header and an SMTP command as it is: one @, no white space,
// control characters or the characters that delimit addresses in headers.
bool mail_address_acceptable(const std::string& address);

// False for smtp:// on a loopback host, where plain SMTP is acceptable (and for that only).
bool smtp_requires_tls(const std::string& url);

class Mailer {
 public:
  // `timeout_seconds`: how long a mail server gets to take a message, connecting included; one
  // that accepts the connection and never answers is given up on after it.
  Mailer(std::string outbox_dir, std::optional<SmtpSettings> smtp, int timeout_seconds);
  ~Mailer();
  Mailer(const Mailer&) = delete;
  Mailer& operator=(const Mailer&) = delete;

  // purpose: "register" or "reset". Throws std::runtime_error (whose text holds no code) when
  // the message was not taken.
  void send_code(const std::string& to, const std::string& purpose, const std::string& code);
  // Runs `job` on the mailer's own thread, after the caller has answered, one job after another
  // (a slow mail server is not also asked many times at once): for replies that must not show
  // whether a mail was sent, by what they say or by how long they take. A job that throws is
  // logged; `what` names it in the log when the server stops before it ran.
  void later(std::string what, std::function<void()> job);
  // How long a job waits before it starts. Long past the reply it follows, which then never
  // waits for it: on a busy machine the woken thread took the processor first, and a registered
  // address's "忘记密码" answered in twice the time of an unknown one's.
  static constexpr std::chrono::milliseconds kAfterReply{20};

 private:
  void write_outbox(const std::string& purpose, const std::string& message);
  void send_smtp(const std::string& to, const std::string& message);

  std::string dir_;
  std::optional<SmtpSettings> smtp_;
  long timeout_seconds_;

  struct Later {
    std::string what;
    std::function<void()> job;
    std::chrono::steady_clock::time_point start;
  };
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Later> later_;
  bool stopping_ = false;
  std::thread sender_;  // started with the first job
};

}  // namespace merivane::server
