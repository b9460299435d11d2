// Argon2id password hashes (libsodium) and the password policy the page also applies.
#pragma once

#include <cstdint>
#include <memory>
#include <semaphore>
#include <string>

namespace merivane::server {

class PasswordHasher {
 public:
  // 0 means libsodium's interactive limits.
  PasswordHasher(uint64_t ops, uint64_t mem_kib);
  std::string hash(const std::string& password) const;
  bool verify(const std::string& stored, const std::string& password) const;
  // Spends the same effort as a real check, so unknown addresses answer no faster.
  void verify_dummy(const std::string& password) const;

 private:
  uint64_t ops_;
  size_t mem_bytes_;
  std::string dummy_;
  // Each hash takes tens of MiB; a burst of logins must not take all the machine's memory.
  std::unique_ptr<std::counting_semaphore<64>> slots_;
};

// At least 8 characters with an ASCII letter and a digit, at most 128.
bool password_acceptable(const std::string& password);
// Trimmed text of the form a@b.c without white space.
bool email_acceptable(const std::string& email);

}  // namespace merivane::server
