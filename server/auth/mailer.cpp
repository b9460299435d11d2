#include "auth/mailer.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "util/crypto.h"
#include "util/text.h"

namespace merivane::server {
namespace fs = std::filesystem;

namespace {

std::string sender_of(const std::optional<SmtpSettings>& smtp) {
  return smtp ? smtp->from : "no-reply@merivane.invalid";
}

std::string message_for(const std::string& from, const std::string& to, const std::string& purpose,
                        const std::string& code) {
  std::string subject = purpose == "reset" ? "Merivane 重置密码验证码" : "Merivane 注册验证码";
  std::string action = purpose == "reset" ? "重置密码" : "完成注册";
  char date[64];
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &tm);
  std::string domain = from.substr(from.find('@') + 1);

  std::string msg;
  msg += "From: Merivane <" + from + ">\r\n";
  msg += "To: <" + to + ">\r\n";
  msg += "Subject: =?UTF-8?B?" + base64(subject) + "?=\r\n";
  msg += std::string("Date: ") + date + "\r\n";
  msg += "Message-ID: <" + random_hex(12) + "@" + domain + ">\r\n";
  msg += "MIME-Version: 1.0\r\n";
  msg += "Content-Type: text/plain; charset=utf-8\r\n";
  msg += "Content-Transfer-Encoding: 8bit\r\n";
  msg += "\r\n";
  msg += "您好！\r\n\r\n";
  msg += "您正在" + action + "，验证码是：" + code + "\r\n\r\n";
  msg += "验证码 10 分钟内有效。如非本人操作，请忽略此邮件。\r\n";
  return msg;
}

struct Upload {
  const std::string& text;
  size_t pos = 0;
};

size_t read_upload(char* out, size_t size, size_t count, void* user) {
  auto* up = static_cast<Upload*>(user);
  size_t n = std::min(size * count, up->text.size() - up->pos);
  std::memcpy(out, up->text.data() + up->pos, n);
  up->pos += n;
  return n;
}

}  // namespace

bool mail_address_acceptable(const std::string& address) {
  if (address.empty() || address.size() > 254 || !valid_utf8(address)) return false;
  for (unsigned char c : address) {
    if (c <= 0x20 || c == 0x7F || std::strchr("<>()[]\\,;:\"", c)) return false;
  }
  auto at = address.find('@');
  return at != 0 && at != std::string::npos && at + 1 < address.size() &&
         address.find('@', at + 1) == std::string::npos;
}

Mailer::Mailer(std::string outbox_dir, std::optional<SmtpSettings> smtp, int timeout_seconds)
    : dir_(std::move(outbox_dir)), smtp_(std::move(smtp)), timeout_seconds_(timeout_seconds) {
  if (smtp_) return;
  fs::create_directories(dir_);
  ::chmod(dir_.c_str(), 0700);
}

Mailer::~Mailer() {
  std::deque<Later> dropped;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    dropped.swap(later_);
  }
  cv_.notify_all();
  if (sender_.joinable()) sender_.join();
  for (const Later& m : dropped) std::cerr << m.what << " not sent: server stopping" << std::endl;
}

void Mailer::later(std::string what, std::function<void()> job) {
  std::lock_guard<std::mutex> lock(mu_);
  later_.push_back(
      Later{std::move(what), std::move(job), std::chrono::steady_clock::now() + kAfterReply});
  cv_.notify_one();
  if (sender_.joinable()) return;
  sender_ = std::thread([this] {
    for (;;) {
      Later m;
      {
        std::unique_lock<std::mutex> wait(mu_);
        cv_.wait(wait, [&] { return stopping_ || !later_.empty(); });
        if (stopping_) return;
        // Jobs are queued in the order they may start: the first one is the next due.
        const auto due = later_.front().start;
        cv_.wait_until(wait, due, [&] { return stopping_; });
        if (stopping_) return;
        m = std::move(later_.front());
        later_.pop_front();
      }
      try {
        m.job();
      } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
      } catch (...) {
        std::cerr << m.what << " failed" << std::endl;
      }
    }
  });
}

void Mailer::send_code(const std::string& to, const std::string& purpose, const std::string& code) {
  // The routes check addresses already; this is the last line before a header is written.
  if (!mail_address_acceptable(to)) {
    throw std::runtime_error("mail kind=" + purpose + " not sent: unusable address");
  }
  std::string message = message_for(sender_of(smtp_), to, purpose, code);
  if (!smtp_) {
    write_outbox(purpose, message);
    std::cerr << "mail to=" << to << " kind=" << purpose << " code=" << code << std::endl;
    return;
  }
  try {
    send_smtp(to, message);
  } catch (const std::exception& e) {
    throw std::runtime_error("mail to=" + to + " kind=" + purpose + " not sent: " + e.what());
  }
  std::cerr << "mail to=" << to << " kind=" << purpose << " sent" << std::endl;
}

void Mailer::write_outbox(const std::string& purpose, const std::string& message) {
  // Written under a temporary name and renamed, so a reader never sees half a message.
  std::string base = std::to_string(now_ms()) + "-" + purpose + "-" + random_hex(6);
  fs::path tmp = fs::path(dir_) / ("." + base + ".tmp");
  fs::path final_path = fs::path(dir_) / (base + ".eml");
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write to outbox " + dir_);
    out << message;
    if (!out.flush()) throw std::runtime_error("cannot write to outbox " + dir_);
  }
  ::chmod(tmp.c_str(), 0600);
  fs::rename(tmp, final_path);
}

void Mailer::send_smtp(const std::string& to, const std::string& message) {
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw std::runtime_error("libcurl failed to start");
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> rcpt(
      curl_slist_append(nullptr, ("<" + to + ">").c_str()), curl_slist_free_all);
  Upload up{message};
  char error[CURL_ERROR_SIZE] = "";
  const std::string from = "<" + smtp_->from + ">";
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, smtp_->url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(smtp_requires_tls(smtp_->url)
                                                             ? CURLUSESSL_ALL
                                                             : CURLUSESSL_TRY));
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());
  if (!smtp_->user.empty()) {
    curl_easy_setopt(c, CURLOPT_USERNAME, smtp_->user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, smtp_->password.c_str());
  }
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, read_upload);
  curl_easy_setopt(c, CURLOPT_READDATA, &up);
  curl_easy_setopt(c, CURLOPT_INFILESIZE, static_cast<long>(message.size()));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, timeout_seconds_);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, timeout_seconds_);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    long reply = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply);
    std::string why = *error ? error : curl_easy_strerror(rc);
    if (reply) why += " (server answered " + std::to_string(reply) + ")";
    throw std::runtime_error(why);
  }
}

bool smtp_requires_tls(const std::string& url) {
  std::unique_ptr<CURLU, void (*)(CURLU*)> u(curl_url(), curl_url_cleanup);
  char* host = nullptr;
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
      curl_url_get(u.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) {
    return true;
  }
  std::string h = ascii_lower(host);
  curl_free(host);
  bool loopback = h == "localhost" || h == "[::1]" || h == "::1" || h.rfind("127.", 0) == 0;
  return !loopback;
}

}  // namespace merivane::server
