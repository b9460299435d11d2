// Argon2id password hashes (libsodium) and the password policy the page also applies.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace merivane::server {

// Hashes run on a few threads of their own. A request waits for its hash, but only a bounded
// number may wait: beyond that the call is refused at once (429), so a burst of logins holds a
// few request workers, never all of them, and sync keeps being answered.
class PasswordHasher {
 public:
  // 0 for ops / mem_kib means libsodium's interactive limits; 0 threads: fitted to the machine.
  // `max_waiting`: hashes queued behind the running ones before new ones are refused.
  PasswordHasher(uint64_t ops, uint64_t mem_kib, int threads, int max_waiting);
  ~PasswordHasher();
  PasswordHasher(const PasswordHasher&) = delete;
  PasswordHasher& operator=(const PasswordHasher&) = delete;

  // Each throws 429 "请求过于频繁，请稍后再试" when the queue is full.
  std::string hash(const std::string& password);
  bool verify(const std::string& stored, const std::string& password);
  // Spends the same effort as a real check, so unknown addresses answer no faster.
  void verify_dummy(const std::string& password);

  // The hashing threads a machine with `cores` cores gets: half of them, 1 to 4. Each hash is
  // memory-hard (tens of MiB) and keeps one core busy; the rest stay for requests.
  static int default_threads(unsigned cores);

 private:
  std::string hash_now(const std::string& password) const;
  // Runs `job` on a hashing thread and waits for it; refuses when too many are waiting.
  void run(std::function<void()> job);

  uint64_t ops_;
  size_t mem_bytes_;
  std::string dummy_;
  size_t max_waiting_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// At least 8 characters with an ASCII letter and a digit, at most 128.
bool password_acceptable(const std::string& password);
// Trimmed text of the form a@b.c without white space.
bool email_acceptable(const std::string& email);

}  // namespace merivane::server
