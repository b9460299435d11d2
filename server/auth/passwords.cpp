/*
 * Hashes and checks passwords with libsodium, and applies the rules for acceptable passwords and
 * email addresses. A hash or check becomes a job that run() puts on a mutex-guarded queue; a
 * worker thread takes it in arrival order while the caller blocks on a future for its end or its
 * exception. The destructor lets the workers empty the queue before it joins them.
 */
#include "auth/passwords.h"

#include <sodium.h>

#include <algorithm>
#include <future>
#include <stdexcept>

#include "http/api.h"
#include "util/text.h"

namespace merivane::server {

PasswordHasher::PasswordHasher(uint64_t ops, uint64_t mem_kib, int threads, int max_waiting)
    : ops_(ops ? ops : crypto_pwhash_OPSLIMIT_INTERACTIVE),
      mem_bytes_(mem_kib ? static_cast<size_t>(mem_kib) * 1024
                         : crypto_pwhash_MEMLIMIT_INTERACTIVE),
      max_waiting_(static_cast<size_t>(std::max(1, max_waiting))) {
  // Made before any worker exists, with the same limits as new hashes, so checking against it
  // costs as much as checking one of those.
  dummy_ = hash_now("dummy-password-0");
  if (threads <= 0) threads = default_threads(std::thread::hardware_concurrency());
  for (int i = 0; i < threads; ++i) {
    threads_.emplace_back([this] {
      for (;;) {
        std::function<void()> job;
        {
          std::unique_lock<std::mutex> lock(mu_);
          cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
          // Tests the queue, not stopping_: jobs queued before the shutdown still run, so no
          // caller is left waiting in run().
          if (queue_.empty()) return;
          job = std::move(queue_.front());
          queue_.pop_front();
        }
        job();
      }
    });
  }
}

PasswordHasher::~PasswordHasher() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

int PasswordHasher::default_threads(unsigned cores) {
  // hardware_concurrency() may report 0, which is raised to 1 here; 6 cores give 3 threads, 16
  // give 4.
  return static_cast<int>(std::clamp(cores / 2, 1u, 4u));
}

void PasswordHasher::run(std::function<void()> job) {
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Counts only jobs no worker has taken yet; a refused job is never queued.
    if (queue_.size() >= max_waiting_) throw too_many("请求过于频繁，请稍后再试");
    // Captures by reference, which holds because finished.get() keeps this call's locals alive
    // until the job has ended. An exception left uncaught here would end the process from the
    // worker thread.
    queue_.push_back([&] {
      try {
        job();
        done.set_value();
      } catch (...) {
        done.set_exception(std::current_exception());
      }
    });
  }
  cv_.notify_one();
  finished.get();
}

std::string PasswordHasher::hash_now(const std::string& password) const {
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), ops_, mem_bytes_,
                            crypto_pwhash_ALG_ARGON2ID13) != 0) {
    throw std::runtime_error("password hashing ran out of memory");
  }
  // The text carries its own salt and limits, so verify() needs no settings and older hashes still
  // check after the limits change.
  return out;
}

std::string PasswordHasher::hash(const std::string& password) {
  std::string out;
  run([&] { out = hash_now(password); });
  return out;
}

bool PasswordHasher::verify(const std::string& stored, const std::string& password) {
  bool ok = false;
  run([&] {
    ok = crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0;
  });
  return ok;
}

void PasswordHasher::verify_dummy(const std::string& password) {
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
  // Unsigned, since as negative chars the bytes of non-ASCII letters would fall below 0x20 and be
  // refused.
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
