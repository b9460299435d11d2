// Outgoing mail. Codes are written to the outbox directory, one .eml file per message, and
// logged as one line on stderr; they are never part of an API reply.
#pragma once

#include <string>

namespace merivane::server {

class Mailer {
 public:
  explicit Mailer(std::string outbox_dir);

  // purpose: "register" or "reset".
  void send_code(const std::string& to, const std::string& purpose, const std::string& code);

 private:
  std::string dir_;
};

}  // namespace merivane::server
