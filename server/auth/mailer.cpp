#include "auth/mailer.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "util/crypto.h"
#include "util/text.h"

namespace merivane::server {
namespace fs = std::filesystem;

Mailer::Mailer(std::string outbox_dir) : dir_(std::move(outbox_dir)) {
  fs::create_directories(dir_);
  ::chmod(dir_.c_str(), 0700);
}

void Mailer::send_code(const std::string& to, const std::string& purpose, const std::string& code) {
  std::string subject = purpose == "reset" ? "Merivane 重置密码验证码" : "Merivane 注册验证码";
  std::string action = purpose == "reset" ? "重置密码" : "完成注册";
  char date[64];
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &tm);

  std::string msg;
  msg += "From: Merivane <no-reply@merivane.invalid>\r\n";
  msg += "To: <" + to + ">\r\n";
  msg += "Subject: =?UTF-8?B?" + base64(subject) + "?=\r\n";
  msg += std::string("Date: ") + date + "\r\n";
  msg += "Message-ID: <" + random_hex(12) + "@merivane.invalid>\r\n";
  msg += "MIME-Version: 1.0\r\n";
  msg += "Content-Type: text/plain; charset=utf-8\r\n";
  msg += "Content-Transfer-Encoding: 8bit\r\n";
  msg += "\r\n";
  msg += "您好！\r\n\r\n";
  msg += "您正在" + action + "，验证码是：" + code + "\r\n\r\n";
  msg += "验证码 10 分钟内有效。如非本人操作，请忽略此邮件。\r\n";

  // Written under a temporary name and renamed, so a reader never sees half a message.
  std::string base = std::to_string(now_ms()) + "-" + purpose + "-" + random_hex(6);
  fs::path tmp = fs::path(dir_) / ("." + base + ".tmp");
  fs::path final_path = fs::path(dir_) / (base + ".eml");
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write to outbox " + dir_);
    out << msg;
    if (!out.flush()) throw std::runtime_error("cannot write to outbox " + dir_);
  }
  ::chmod(tmp.c_str(), 0600);
  fs::rename(tmp, final_path);
  std::cerr << "mail to=" << to << " kind=" << purpose << " code=" << code << std::endl;
}

}  // namespace merivane::server
