// nginx from Debian in front of a test server, as many users run it: one worker, a pooled
// upstream (`upstream { keepalive … }`), HTTP/1.1 to the server. Started on a free loopback
// port with its files in a directory of its own, stopped when the object goes.
#pragma once

#include <string>

namespace mt {

class NginxProxy {
 public:
  explicit NginxProxy(int upstream_port);
  ~NginxProxy();
  NginxProxy(const NginxProxy&) = delete;
  NginxProxy& operator=(const NginxProxy&) = delete;

  int port() const { return port_; }
  std::string error_log() const;

 private:
  std::string dir_;
  int port_ = 0;
  int pid_ = -1;
};

}  // namespace mt
