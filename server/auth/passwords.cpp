#include "auth/passwords.h"

#include <sodium.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "util/text.h"

namespace merivane::server {

PasswordHasher::PasswordHasher(uint64_t ops, uint64_t mem_kib)
    : ops_(ops ? ops : crypto_pwhash_OPSLIMIT_INTERACTIVE),
      mem_bytes_(mem_kib ? static_cast<size_t>(mem_kib) * 1024
                         : crypto_pwhash_MEMLIMIT_INTERACTIVE) {
  unsigned cores = std::max(2u, std::min(8u, std::thread::hardware_concurrency()));
  slots_ = std::make_unique<std::counting_semaphore<64>>(static_cast<std::ptrdiff_t>(cores));
  dummy_ = hash("dummy-password-0");
}

namespace {
struct Slot {
  std::counting_semaphore<64>& s;
  explicit Slot(std::counting_semaphore<64>& sem) : s(sem) { s.acquire(); }
  ~Slot() { s.release(); }
};
}  // namespace

std::string PasswordHasher::hash(const std::string& password) const {
  Slot slot(*slots_);
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), ops_, mem_bytes_,
                            crypto_pwhash_ALG_ARGON2ID13) != 0) {
    throw std::runtime_error("password hashing ran out of memory");
  }
  return out;
}

bool PasswordHasher::verify(const std::string& stored, const std::string& password) const {
  Slot slot(*slots_);
  return crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0;
}

void PasswordHasher::verify_dummy(const std::string& password) const {
  (void)verify(dummy_, password);
}

bool password_acceptable(const std::string& password) {
  size_t n = utf8_length(password);
  if (n < 8 || n > 128) return false;
  bool letter = false, digit = false;
  for (char c : password) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) letter = true;
    if (c >= '0' && c <= '9') digit = true;
    if (c == '\n' || c == '\r') return false;  // the page's pattern never matches line breaks
  }
  return letter && digit;
}

bool email_acceptable(const std::string& email) {
  if (email.empty() || email.size() > 254 || !valid_utf8(email)) return false;
  for (unsigned char c : email) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c < 0x20) {
      return false;
    }
  }
  auto at = email.find('@');
  if (at == 0 || at == std::string::npos || email.find('@', at + 1) != std::string::npos) {
    return false;
  }
  std::string domain = email.substr(at + 1);
  auto dot = domain.find('.', 1);
  // Something before and after a dot in the domain part.
  while (dot != std::string::npos) {
    if (dot > 0 && dot + 1 < domain.size()) return true;
    dot = domain.find('.', dot + 1);
  }
  return false;
}

}  // namespace merivane::server
