// Failed logins, counted per client address and per (address, e-mail) in a sliding window.
// Each try is counted before its password is checked, under one lock, so parallel tries cannot
// slip past the limit; a right password takes its try back. Nothing is counted per e-mail alone:
// a stranger's failures lock out the stranger's address, never the owner logging in elsewhere.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace merivane::server {

class LoginGuard {
 public:
  LoginGuard(int per_pair, int per_address, int64_t window_ms);

  struct Ticket {
    std::string address, pair;
    int64_t at = 0;
  };
  // Counts a try; nullopt (and nothing counted) when the address or the pair is at its limit.
  std::optional<Ticket> begin(const std::string& client_ip, const std::string& email_norm,
                              int64_t now);
  // The password was right: the try was no failure, and the pair starts again.
  void succeeded(const Ticket& t);
  // The password was never checked (the server was too busy): the try does not count.
  void withdraw(const Ticket& t);
  // A password reset: every address starts again with this e-mail.
  void forget_email(const std::string& email_norm);

  // The key an address counts under: IPv6 clients by their /64, since each of them holds one.
  static std::string address_key(const std::string& ip);

 private:
  using Events = std::deque<int64_t>;
  void expire(Events& q, int64_t now) const;
  void sweep(int64_t now);

  int per_pair_, per_address_;
  int64_t window_ms_;
  std::mutex mu_;
  std::unordered_map<std::string, Events> addresses_, pairs_;
  int64_t last_sweep_ = 0;
};

}  // namespace merivane::server
