// Outgoing mail. Without SMTP settings each message is written to the outbox directory (one
// .eml file) and its code logged on stderr, for development and tests. With them it goes out
// through libcurl's SMTP client, and no code is ever logged. Codes are never part of a reply.
#pragma once

#include <optional>
#include <string>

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
  Mailer(std::string outbox_dir, std::optional<SmtpSettings> smtp);

  // purpose: "register" or "reset". Throws std::runtime_error (whose text holds no code) when
  // the message was not taken.
  void send_code(const std::string& to, const std::string& purpose, const std::string& code);

 private:
  void write_outbox(const std::string& purpose, const std::string& message);
  void send_smtp(const std::string& to, const std::string& message);

  std::string dir_;
  std::optional<SmtpSettings> smtp_;
};

}  // namespace merivane::server
