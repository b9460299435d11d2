// The yardstick for the sync server's small requests: cpp-httplib, a common HTTP library (the
// one the server was first built on), answering one tiny JSON route with nothing behind it. It gets the library at its
// best (a thread for every connection, keep-alive without a request cap, no Nagle delay), so
// the ratio to it shows what the server's own layers cost. Prints "listening on port N".
#include <httplib.h>

#include <sys/socket.h>

#include <cstdio>

// The library listens with a backlog of 5; 64 clients connecting at once need more.
struct HelloServer : httplib::Server {
  void widen_backlog() { ::listen(svr_sock_, 1024); }
};

int main() {
  HelloServer server;
  server.new_task_queue = [] { return new httplib::ThreadPool(256); };
  server.set_keep_alive_max_count(1000000);
  server.set_tcp_nodelay(true);
  server.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"data":{"message":"hello"}})", "application/json; charset=utf-8");
  });
  int port = server.bind_to_any_port("127.0.0.1");
  if (port < 0) return 1;
  server.widen_backlog();
  std::printf("listening on port %d\n", port);
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}
