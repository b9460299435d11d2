/*
 * Writes an nginx configuration for one upstream port, runs nginx on it as a child process and
 * holds the caller until it can be used. The constructor picks the listening port first, because
 * the configuration names it, then forks and polls that port until a connection succeeds or the
 * child exits. The error log lives in the same directory as the configuration, so a failed start
 * can be reported with nginx's own words. The destructor ends the child before it deletes that
 * directory.
 */
#include "nginx_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace mt {
namespace {

namespace fs = std::filesystem;

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  return a;
}

// A port nothing listens on now: the kernel's pick for a socket bound and closed again.
int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 asks the kernel to choose; getsockname then overwrites the address with the port it
  // chose, in network byte order.
  sockaddr_in a = loopback(0);
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(fd);
    throw std::runtime_error("no free port");
  }
  close(fd);
  return ntohs(a.sin_port);
}

// A completed connect is enough: nothing is sent, and the probe's connection is closed at once.
bool accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = loopback(port);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

}  // namespace

NginxProxy::NginxProxy(int upstream_port) {
  // A writable array, since mkdtemp replaces the X's in place with the name it made.
  char tmpl[] = "/tmp/merivane-nginx-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  port_ = free_port();
  // The pooled connections are given up before the server's announced keep-alive (5 s) ends.
  std::ofstream(dir_ + "/nginx.conf") << "daemon off;\nmaster_process off;\n"
                                      << "error_log " << dir_ << "/error.log;\n"
                                      << "pid " << dir_ << "/nginx.pid;\n"
                                      << "events { worker_connections 64; }\n"
                                      << "http {\n"
                                      << "  access_log off;\n"
                                      << "  client_body_temp_path " << dir_ << "/body;\n"
                                      << "  proxy_temp_path " << dir_ << "/proxy;\n"
                                      << "  fastcgi_temp_path " << dir_ << "/fastcgi;\n"
                                      << "  uwsgi_temp_path " << dir_ << "/uwsgi;\n"
                                      << "  scgi_temp_path " << dir_ << "/scgi;\n"
                                      << "  upstream merivane {\n"
                                      << "    server 127.0.0.1:" << upstream_port << ";\n"
                                      << "    keepalive 4;\n"
                                      << "    keepalive_timeout 4s;\n"
                                      << "  }\n"
                                      << "  server {\n"
                                      << "    listen 127.0.0.1:" << port_ << ";\n"
                                      << "    client_max_body_size 17m;\n"
                                      << "    location / {\n"
                                      << "      proxy_pass http://merivane;\n"
                                      << "      proxy_http_version 1.1;\n"
                                      << "      proxy_set_header Connection \"\";\n"
                                      << "      proxy_set_header Host $host;\n"
                                      << "    }\n"
                                      << "  }\n"
                                      << "}\n";
  // The stream above was a temporary, so the file is flushed and closed before nginx can read it.
  // With "daemon off" and "master_process off" nginx stays in this one process, so pid_ is the
  // process that serves, and the one to wait for and to signal.
  pid_ = fork();
  if (pid_ == 0) {
    execl("/usr/sbin/nginx", "nginx", "-p", dir_.c_str(), "-c", (dir_ + "/nginx.conf").c_str(),
          "-e", (dir_ + "/error.log").c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent; the loop below sees the child gone.
    _exit(127);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!accepts(port_)) {
    int status = 0;
    // WNOHANG gives 0 while the child runs and its pid once it has ended. That call also reaps it,
    // so pid_ goes back to -1.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("nginx did not start: " + error_log());
    }
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("nginx never listened");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

NginxProxy::~NginxProxy() {
  // kill with -1 would signal every process this user may signal.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  // The error_code overload reports a failure here instead of throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

// Read afresh on each call; a log that cannot be opened gives an empty string.
std::string NginxProxy::error_log() const {
  std::ifstream in(dir_ + "/error.log");
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace mt
