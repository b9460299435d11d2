// The stream the library's request parser and reply writer work on: it reads the head the
// library is handed in place of the client's (library_request.h), then end of input; the body
// goes to the route from the connection (ServedRequest). Replies are gathered and sent in pieces
// of up to 64 KiB (a larger piece is sent where it lies, never copied) under one deadline for the whole
// reply: the library writes a reply's head and body separately, and sending them apart would
// cost every small reply two trips through the network stack (and the client two wake-ups).
#pragma once

#include <httplib.h>

#include <cstddef>
#include <string>

#include "http/connection.h"

namespace merivane::server {

class BufferedStream : public httplib::Stream {
 public:
  BufferedStream(Connection& c, Clock::time_point write_deadline)
      : c_(c), write_deadline_(write_deadline) {}

  bool is_readable() const override { return pos_ < size(); }
  bool is_writable() const override { return !write_failed_; }
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  // Sends what is gathered; false when the reply could not be sent whole.
  bool flush();
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return c_.fd; }

  bool write_failed() const { return write_failed_; }

 private:
  // Sends `size` bytes under the reply's deadline; false when they could not all go.
  bool send_all(const char* data, size_t size);
  size_t size() const { return c_.head.size(); }

  Connection& c_;
  Clock::time_point write_deadline_;
  size_t pos_ = 0;
  std::string out_;
  bool write_failed_ = false;
};

}  // namespace merivane::server
