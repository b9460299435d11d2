#include "http/buffered_stream.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace merivane::server {

ssize_t BufferedStream::read(char* ptr, size_t size) {
  if (pos_ >= this->size()) return 0;
  size_t n = std::min(size, this->size() - pos_);
  std::memcpy(ptr, c_.head.data() + pos_, n);
  pos_ += n;
  return static_cast<ssize_t>(n);
}

namespace {

constexpr size_t kSendPiece = 64 * 1024;

}  // namespace

ssize_t BufferedStream::write(const char* ptr, size_t size) {
  if (write_failed_) return -1;
  if (out_.size() + size < kSendPiece) {
    out_.append(ptr, size);
    return static_cast<ssize_t>(size);
  }
  // A large piece (the library writes a reply's body in one call) is sent from where it lies,
  // after what was gathered before it: a copy would hold the reply twice while it goes out.
  if (!flush() || !send_all(ptr, size)) return -1;
  return static_cast<ssize_t>(size);
}

bool BufferedStream::flush() {
  bool ok = send_all(out_.data(), out_.size());
  out_.clear();
  return ok;
}

bool BufferedStream::send_all(const char* data, size_t size) {
  size_t sent = 0;
  while (sent < size && !write_failed_) {
    ssize_t n = ::send(c_.fd, data + sent, size - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(write_deadline_ - Clock::now());
      pollfd p{c_.fd, POLLOUT, 0};
      if (left.count() > 0 && ::poll(&p, 1, static_cast<int>(left.count())) > 0) continue;
    }
    write_failed_ = true;
  }
  return !write_failed_;
}

void BufferedStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  ip = c_.remote_ip;
  port = c_.remote_port;
}

void BufferedStream::get_local_ip_and_port(std::string& ip, int& port) const {
  ip = c_.local_ip;
  port = c_.local_port;
}

}  // namespace merivane::server
