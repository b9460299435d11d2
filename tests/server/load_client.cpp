/*
 * Generates HTTP load on a loopback port and times the replies. run_load opens the connections,
 * deals them out to workers and gives each worker a thread with its own epoll set. Within a
 * worker, next sends a request and on_readable gathers the reply and calls next again, so a
 * connection has at most one request in flight. Workers keep their own counters, which run_load
 * adds up after joining the threads; the plan is shared, so its callbacks may run on several
 * threads at once.
 */
#include "load_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>

namespace mt {
namespace {

using Clock = std::chrono::steady_clock;

// `n` is the number of the next request and `in` the reply bytes received so far. `started` has
// meaning only while in_flight, `wake_at` only while paused.
struct Conn {
  int index = 0;
  int fd = -1;
  long n = 0;
  bool in_flight = false;
  bool paused = false;
  Clock::time_point started{}, wake_at{};
  std::string in;
};

int open_socket(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    throw std::runtime_error(std::string("load client: connect failed: ") + std::strerror(errno));
  }
  int yes = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  // Switched to non-blocking only after the connect, which may therefore simply block. on_readable
  // needs it: its read loop ends on EAGAIN.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
  return fd;
}

bool send_all(int fd, const std::string& text) {
  size_t sent = 0;
  while (sent < text.size()) {
    // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE and
    // end the process instead of returning an error.
    ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      // The socket buffer is full: wait up to a second for room, then try again from the first
      // unsent byte.
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 1000);
    } else {
      return false;
    }
  }
  return true;
}

// The Content-Length of a head, or 0.
size_t content_length(std::string_view head) {
  // Starting at the first line break skips the status line. The caller leaves the last header's
  // line break in `head`, so that line is found too.
  for (size_t pos = head.find("\r\n"); pos != std::string_view::npos;
       pos = head.find("\r\n", pos + 2)) {
    std::string_view line = head.substr(pos + 2, head.find("\r\n", pos + 2) - pos - 2);
    if (line.size() > 15 && strncasecmp(line.data(), "content-length:", 15) == 0) {
      return std::strtoull(std::string(line.substr(15)).c_str(), nullptr, 10);
    }
  }
  return 0;
}

bool closes(std::string_view head) {
  for (size_t pos = head.find("\r\n"); pos != std::string_view::npos;
       pos = head.find("\r\n", pos + 2)) {
    std::string_view line = head.substr(pos + 2, head.find("\r\n", pos + 2) - pos - 2);
    if (line.size() >= 17 && strncasecmp(line.data(), "connection: close", 17) == 0) return true;
  }
  return false;
}

struct Worker {
  const LoadPlan& plan;
  Clock::time_point end;
  std::vector<Conn> conns;
  std::vector<double> latencies;
  long failed = 0, lost = 0, closed_idle = 0, unfinished = 0;
  int epoll_fd = -1;

  bool over() const { return Clock::now() >= end || (plan.stop && *plan.stop); }

  void reconnect(Conn& c) {
    if (c.fd >= 0) {
      epoll_ctl(epoll_fd, EPOLL_CTL_DEL, c.fd, nullptr);
      ::close(c.fd);
    }
    c.fd = open_socket(plan.port);
    c.in.clear();
    c.in_flight = false;
    watch(c);
  }

  // A connection the server closed while it sat idle is seen before anything is sent on it.
  void reconnect_if_closed(Conn& c) {
    char byte;
    // The peek consumes nothing: 0 means the server has closed, EAGAIN that the connection is open
    // and quiet.
    ssize_t n = ::recv(c.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
      ++closed_idle;
      reconnect(c);
    }
  }

  void next(Conn& c) {
    if (over()) return;
    // When run wakes a paused connection, `paused` is still set, so the plan is not asked a second
    // time about the same request.
    if (!c.paused && plan.pause) {
      auto wait = plan.pause(c.index, c.n);
      if (wait.count() > 0) {
        c.paused = true;
        c.wake_at = Clock::now() + wait;
        return;
      }
    }
    c.paused = false;
    reconnect_if_closed(c);
    // The number advances even if the send then fails: a lost request is not repeated, the
    // connection goes on with the following one.
    std::string text = plan.request(c.index, c.n++);
    c.started = Clock::now();
    c.in_flight = true;
    if (!send_all(c.fd, text)) {
      ++lost;
      reconnect(c);
      next(c);
    }
  }

  void on_readable(Conn& c) {
    char buf[65536];
    bool eof = false;
    for (;;) {
      ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
      if (n > 0) {
        c.in.append(buf, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      eof = true;
      break;
    }
    while (c.in_flight) {
      size_t head_end = c.in.find("\r\n\r\n");
      if (head_end == std::string::npos) break;
      std::string_view head(c.in.data(), head_end + 2);
      // The blank line's four bytes lie between head and body: with head_end 100 and a
      // Content-Length of 20, the reply is complete at 124 bytes.
      size_t total = head_end + 4 + content_length(head);
      if (c.in.size() < total) break;
      double ms = std::chrono::duration<double, std::milli>(Clock::now() - c.started).count();
      // The status follows "HTTP/1.1 ", nine characters in.
      int status = head.size() > 12 ? std::atoi(c.in.c_str() + 9) : 0;
      latencies.push_back(ms);
      if (status != 200) ++failed;
      if (plan.on_reply) {
        plan.on_reply(c.index, status, std::string_view(c.in).substr(head_end + 4, total - head_end - 4));
      }
      // Read before the erase, because `head` is a view into the buffer being erased.
      bool close_after = closes(head);
      c.in.erase(0, total);
      c.in_flight = false;
      if (close_after) reconnect(c);
      next(c);
      return;
    }
    if (eof) {
      ++(c.in_flight ? lost : closed_idle);
      reconnect(c);
      // A paused connection keeps its wake time; run sends its request when that comes.
      if (!c.paused) next(c);
    }
  }

  void watch(Conn& c) {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP;
    // epoll keeps this address, so `conns` must not grow once its connections are watched;
    // run_load fills it before the threads start.
    ev.data.ptr = &c;
    epoll_ctl(epoll_fd, EPOLL_CTL_ADD, c.fd, &ev);
  }

  void run() {
    for (auto& c : conns) watch(c);
    for (auto& c : conns) next(c);
    std::vector<epoll_event> events(256);
    while (!over()) {
      // The 20 ms limit bounds how late a finished pause, the stop flag or the end time is noticed
      // when no replies arrive.
      int n = epoll_wait(epoll_fd, events.data(), static_cast<int>(events.size()), 20);
      for (int i = 0; i < n; ++i) on_readable(*static_cast<Conn*>(events[i].data.ptr));
      auto now = Clock::now();
      for (auto& c : conns) {
        if (c.paused && now >= c.wake_at) next(c);
      }
    }
    auto now = Clock::now();
    for (auto& c : conns) {
      if (c.in_flight) {
        ++unfinished;
        latencies.push_back(std::chrono::duration<double, std::milli>(now - c.started).count());
      }
      ::close(c.fd);
    }
    ::close(epoll_fd);
  }
};

}  // namespace

double LoadResult::percentile(double p) const {
  if (latencies_ms.empty()) return 0;
  // Rounds to the nearest rank in the sorted list: with 5 latencies and p = 0.5, 0.5 * 4 + 0.5 =
  // 2.5 is cut to index 2, the middle one.
  size_t i = static_cast<size_t>(p * static_cast<double>(latencies_ms.size() - 1) + 0.5);
  return latencies_ms[std::min(i, latencies_ms.size() - 1)];
}

LoadResult run_load(const LoadPlan& plan) {
  // No more threads than connections, so that none sits idle, but at least one: 8 threads for 3
  // connections become 3.
  int threads = std::max(1, std::min(plan.threads, plan.connections));
  std::vector<std::unique_ptr<Worker>> workers;
  for (int t = 0; t < threads; ++t) {
    workers.push_back(std::make_unique<Worker>(Worker{plan, {}, {}, {}, 0, 0, 0, 0, -1}));
    workers.back()->epoll_fd = epoll_create1(EPOLL_CLOEXEC);
  }
  // Every connection is open before the clock starts: connecting is not what is timed.
  for (int i = 0; i < plan.connections; ++i) {
    Conn c;
    c.index = i;
    c.fd = open_socket(plan.port);
    // Dealt out in turn: 10 connections over 4 threads give 3, 3, 2 and 2.
    workers[static_cast<size_t>(i % threads)]->conns.push_back(std::move(c));
  }
  auto start = Clock::now();
  for (auto& w : workers) w->end = start + plan.duration;
  std::vector<std::thread> running;
  for (auto& w : workers) running.emplace_back([&w] { w->run(); });
  for (auto& t : running) t.join();
  LoadResult r;
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (auto& w : workers) {
    r.latencies_ms.insert(r.latencies_ms.end(), w->latencies.begin(), w->latencies.end());
    r.failed += w->failed;
    r.lost += w->lost;
    r.closed_idle += w->closed_idle;
    r.unfinished += w->unfinished;
  }
  std::sort(r.latencies_ms.begin(), r.latencies_ms.end());
  return r;
}

}  // namespace mt
