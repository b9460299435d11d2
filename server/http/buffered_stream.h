// The stream the library's request parser and reply writer work on: it reads the head the
// library is handed in place of the client's (library_request.h), then end of input; the body
// goes to the route from the connection (ServedRequest). What the library writes is gathered
// here, never sent: that is the reply's head, as its body is taken from the library's response
// before the library would write it (outgoing_reply.h), and the connection sends the head with
// the body's first piece, so a small reply costs one trip through the network stack.
#pragma once

#include <httplib.h>

#include <cstddef>
#include <string>

#include "http/connection.h"

namespace merivane::server {

class BufferedStream : public httplib::Stream {
 public:
  explicit BufferedStream(Connection& c) : c_(c) {}

  bool is_readable() const override { return pos_ < size(); }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return c_.fd; }

  // What the library wrote, handed over.
  std::string take_written() { return std::move(out_); }

 private:
  size_t size() const { return c_.head.size(); }

  Connection& c_;
  size_t pos_ = 0;
  std::string out_;
};

}  // namespace merivane::server
