/*
 * Copies the stored head out piece by piece, with pos_ marking how far reading got, and appends
 * writes to a string, so neither direction touches the socket.
 */
#include "http/buffered_stream.h"

#include <algorithm>
#include <cstring>

namespace merivane::server {

ssize_t BufferedStream::read(char* ptr, size_t size) {
  // Zero tells the parser that input has ended.
  if (pos_ >= this->size()) return 0;
  size_t n = std::min(size, this->size() - pos_);
  std::memcpy(ptr, c_.head.data() + pos_, n);
  pos_ += n;
  return static_cast<ssize_t>(n);
}

ssize_t BufferedStream::write(const char* ptr, size_t size) {
  out_.append(ptr, size);
  return static_cast<ssize_t>(size);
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
