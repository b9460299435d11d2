#include "auth/login_guard.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace merivane::server {

LoginGuard::LoginGuard(int per_pair, int per_address, int64_t window_ms)
    : per_pair_(per_pair), per_address_(per_address), window_ms_(window_ms) {}

std::string LoginGuard::address_key(const std::string& ip) {
  in6_addr a{};
  if (ip.find(':') == std::string::npos || inet_pton(AF_INET6, ip.c_str(), &a) != 1) return ip;
  if (IN6_IS_ADDR_V4MAPPED(&a)) {
    char v4[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, a.s6_addr + 12, v4, sizeof v4);
    return v4;
  }
  std::memset(a.s6_addr + 8, 0, 8);
  char text[INET6_ADDRSTRLEN];
  inet_ntop(AF_INET6, &a, text, sizeof text);
  return std::string(text) + "/64";
}

void LoginGuard::expire(Events& q, int64_t now) const {
  while (!q.empty() && q.front() <= now - window_ms_) q.pop_front();
}

void LoginGuard::sweep(int64_t now) {
  if (now - last_sweep_ < window_ms_) return;
  last_sweep_ = now;
  for (auto* map : {&addresses_, &pairs_}) {
    for (auto it = map->begin(); it != map->end();) {
      expire(it->second, now);
      it = it->second.empty() ? map->erase(it) : std::next(it);
    }
  }
}

std::optional<LoginGuard::Ticket> LoginGuard::begin(const std::string& client_ip,
                                                    const std::string& email_norm, int64_t now) {
  Ticket t;
  t.address = address_key(client_ip);
  t.pair = t.address + '\n' + email_norm;
  t.at = now;
  std::lock_guard<std::mutex> lock(mu_);
  sweep(now);
  Events& by_address = addresses_[t.address];
  Events& by_pair = pairs_[t.pair];
  expire(by_address, now);
  expire(by_pair, now);
  if (static_cast<int>(by_address.size()) >= per_address_ ||
      static_cast<int>(by_pair.size()) >= per_pair_) {
    return std::nullopt;
  }
  by_address.push_back(now);
  by_pair.push_back(now);
  return t;
}

void LoginGuard::succeeded(const Ticket& t) {
  std::lock_guard<std::mutex> lock(mu_);
  pairs_.erase(t.pair);
  auto it = addresses_.find(t.address);
  if (it == addresses_.end()) return;
  auto at = std::find(it->second.begin(), it->second.end(), t.at);
  if (at != it->second.end()) it->second.erase(at);
}

void LoginGuard::withdraw(const Ticket& t) {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto [map, key] : {std::pair{&addresses_, &t.address}, std::pair{&pairs_, &t.pair}}) {
    auto it = map->find(*key);
    if (it == map->end()) continue;
    auto at = std::find(it->second.begin(), it->second.end(), t.at);
    if (at != it->second.end()) it->second.erase(at);
  }
}

void LoginGuard::forget_email(const std::string& email_norm) {
  std::lock_guard<std::mutex> lock(mu_);
  const std::string suffix = '\n' + email_norm;
  for (auto it = pairs_.begin(); it != pairs_.end();) {
    bool match = it->first.size() >= suffix.size() &&
                 it->first.compare(it->first.size() - suffix.size(), suffix.size(), suffix) == 0;
    it = match ? pairs_.erase(it) : std::next(it);
  }
}

}  // namespace merivane::server
