#include "http/connection_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace merivane::server {

using Clock = std::chrono::steady_clock;

namespace {

thread_local int t_refusal = 0;

// Runs the accept loop's hand-over inline: handing a socket to the poller never blocks.
class InlineQueue : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

void address_of(const sockaddr_storage& a, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = "";
  if (a.ss_family == AF_INET) {
    auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    port = ntohs(v4->sin_port);
  } else if (a.ss_family == AF_INET6) {
    auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
    inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    port = ntohs(v6->sin6_port);
  }
  ip = text;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::string_view trim_view(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// What the poller needs from a request head to know how much body follows.
struct Framing {
  bool has_length = false;
  bool bad_length = false;  // not digits, too long, or two different values
  size_t length = 0;
  bool transfer_encoding = false;
  bool expect_continue = false;
};

Framing framing_of(std::string_view head) {
  Framing f;
  size_t pos = head.find("\r\n");
  while (pos != std::string_view::npos && pos + 2 < head.size()) {
    size_t start = pos + 2;
    size_t end = head.find("\r\n", start);
    if (end == std::string_view::npos) end = head.size();
    std::string_view line = head.substr(start, end - start);
    pos = end;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view name = line.substr(0, colon);
    std::string_view value = trim_view(line.substr(colon + 1));
    if (iequals(name, "Content-Length")) {
      bool digits = !value.empty() && value.size() <= 15 &&
                    std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
      size_t n = digits ? std::stoull(std::string(value)) : 0;
      if (!digits || (f.has_length && n != f.length)) f.bad_length = true;
      f.has_length = true;
      f.length = n;
    } else if (iequals(name, "Transfer-Encoding")) {
      f.transfer_encoding = true;
    } else if (iequals(name, "Expect")) {
      f.expect_continue = iequals(value, "100-continue");
    }
  }
  return f;
}

// Sent by the poller itself: no route ever sees a head this large.
const std::string& too_large_head_reply() {
  static const std::string reply = [] {
    std::string body =
        R"({"data":null,"message":"请求头过大","error_code":"HEADERS_TOO_LARGE"})";
    return "HTTP/1.1 431 Request Header Fields Too Large\r\n"
           "Content-Type: application/json; charset=utf-8\r\n"
           "Access-Control-Allow-Origin: *\r\nConnection: close\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  }();
  return reply;
}

void send_best_effort(int fd, std::string_view text) {
  (void)::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace

int default_worker_count() {
  unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(cores * 2, 4u, 64u));
}

int pending_refusal() { return t_refusal; }

// One client connection. Owned by the poller while it waits for bytes, by one worker while a
// request runs; never by both.
struct Connection {
  enum class Phase { Head, Body, Drain };
  int fd = -1;
  std::string remote_ip, local_ip;
  int remote_port = 0, local_port = 0;
  std::string buf;        // received, not yet consumed
  Phase phase = Phase::Head;
  size_t scanned = 0;     // how far the head terminator search got
  size_t request_len = 0;  // head plus the body handed to the worker
  size_t reserved = 0;     // body budget held
  int refusal = 0;
  bool close_after = false;
  bool peer_closed = false;
  Clock::time_point deadline{};    // for a partial head, a body, a drain
  Clock::time_point idle_since{};  // when the buffer emptied with no request under way
  bool idle() const { return phase == Phase::Head && buf.empty(); }
};

// The library's request parser reads from this: the bytes of exactly one buffered request,
// then end of input; replies go straight to the socket under one deadline.
class BufferedStream : public httplib::Stream {
 public:
  BufferedStream(Connection& c, Clock::time_point write_deadline)
      : c_(c), write_deadline_(write_deadline) {}

  bool is_readable() const override { return pos_ < c_.request_len; }
  bool is_writable() const override { return !write_failed_; }
  ssize_t read(char* ptr, size_t size) override {
    size_t n = std::min(size, c_.request_len - pos_);
    std::memcpy(ptr, c_.buf.data() + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* ptr, size_t size) override {
    size_t sent = 0;
    while (sent < size && !write_failed_) {
      ssize_t n = ::send(c_.fd, ptr + sent, size - sent, MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(write_deadline_ -
                                                                          Clock::now());
        pollfd p{c_.fd, POLLOUT, 0};
        if (left.count() > 0 && ::poll(&p, 1, static_cast<int>(left.count())) > 0) continue;
      }
      write_failed_ = true;
    }
    return write_failed_ ? -1 : static_cast<ssize_t>(size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = c_.remote_ip;
    port = c_.remote_port;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = c_.local_ip;
    port = c_.local_port;
  }
  socket_t socket() const override { return c_.fd; }

  size_t consumed() const { return pos_; }
  bool write_failed() const { return write_failed_; }

 private:
  Connection& c_;
  Clock::time_point write_deadline_;
  size_t pos_ = 0;
  bool write_failed_ = false;
};

struct ConnectionServer::State {
  ConnectionLimits limits;
  int epoll_fd = -1;
  int wake_fd = -1;
  size_t max_connections = 1024;
  std::atomic<bool> stopping{false};
  std::atomic<size_t> body_bytes{0};
  std::atomic<size_t> open{0};

  // Poller side: every connection it owns, by descriptor.
  std::unordered_map<int, std::unique_ptr<Connection>> polled;
  // Hand-over into the poller (new sockets, connections back from a request).
  std::mutex handoff_mu;
  std::vector<std::unique_ptr<Connection>> handoff;
  // Complete requests waiting for a worker.
  std::mutex jobs_mu;
  std::condition_variable jobs_cv;
  std::deque<std::unique_ptr<Connection>> jobs;

  std::thread poller;
  std::vector<std::thread> workers;
  bool closed = false;

  void wake() {
    uint64_t one = 1;
    (void)::write(wake_fd, &one, sizeof one);
  }
  void give_to_poller(std::unique_ptr<Connection> c) {
    {
      std::lock_guard<std::mutex> lock(handoff_mu);
      handoff.push_back(std::move(c));
    }
    wake();
  }
  void release_body(Connection& c) {
    body_bytes -= c.reserved;
    c.reserved = 0;
  }
  void close(std::unique_ptr<Connection> c) {
    release_body(*c);
    ::close(c->fd);
    --open;
  }
};

ConnectionServer::ConnectionServer(ConnectionLimits limits) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.limits = limits;
  if (s.limits.workers <= 0) s.limits.workers = default_worker_count();
  // Every idle connection costs a descriptor and nothing else, so allow as many as the system
  // lets this process have.
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) == 0) {
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
    getrlimit(RLIMIT_NOFILE, &lim);
    s.max_connections = lim.rlim_cur > 256 ? static_cast<size_t>(lim.rlim_cur) - 128 : 128;
  }
  s.epoll_fd = epoll_create1(EPOLL_CLOEXEC);
  s.wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = s.wake_fd;
  epoll_ctl(s.epoll_fd, EPOLL_CTL_ADD, s.wake_fd, &ev);
  set_payload_max_length(s.limits.max_body);
  // Only what the replies' Keep-Alive header announces; the poller enforces its own limits.
  set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(s.limits.keep_alive).count());
  set_keep_alive_max_count(100000);
  new_task_queue = [] { return new InlineQueue(); };

  for (int i = 0; i < s.limits.workers; ++i) {
    s.workers.emplace_back([this] {
      State& st = *state_;
      for (;;) {
        std::unique_ptr<Connection> c;
        {
          std::unique_lock<std::mutex> lock(st.jobs_mu);
          st.jobs_cv.wait(lock, [&] { return st.stopping || !st.jobs.empty(); });
          if (st.jobs.empty()) return;
          c = std::move(st.jobs.front());
          st.jobs.pop_front();
        }
        serve(*c);
        bool drop = c->close_after && c->phase != Connection::Phase::Drain;
        if (drop) {
          st.close(std::move(c));
        } else {
          st.give_to_poller(std::move(c));
        }
      }
    });
  }

  s.poller = std::thread([this] {
    State& st = *state_;
    std::vector<epoll_event> events(256);
    std::vector<char> chunk(64 * 1024);
    auto unwatch = [&](Connection& c) { epoll_ctl(st.epoll_fd, EPOLL_CTL_DEL, c.fd, nullptr); };
    auto drop = [&](int fd) {
      auto it = st.polled.find(fd);
      if (it == st.polled.end()) return;
      std::unique_ptr<Connection> c = std::move(it->second);
      st.polled.erase(it);
      unwatch(*c);
      st.close(std::move(c));
    };
    auto dispatch = [&](int fd) {
      auto it = st.polled.find(fd);
      std::unique_ptr<Connection> c = std::move(it->second);
      st.polled.erase(it);
      unwatch(*c);
      {
        std::lock_guard<std::mutex> lock(st.jobs_mu);
        st.jobs.push_back(std::move(c));
      }
      st.jobs_cv.notify_one();
    };
    // Moves a connection on as far as its buffered bytes allow; false when it was dropped.
    auto advance = [&](Connection& c) -> bool {
      const ConnectionLimits& L = st.limits;
      if (c.phase == Connection::Phase::Head) {
        if (c.buf.empty()) return !c.peer_closed;
        size_t from = c.scanned > 3 ? c.scanned - 3 : 0;
        size_t end = c.buf.find("\r\n\r\n", from);
        if (end == std::string::npos) {
          c.scanned = c.buf.size();
          if (c.buf.size() > L.max_head) {
            send_best_effort(c.fd, too_large_head_reply());
            return false;
          }
          return !c.peer_closed;
        }
        size_t head_len = end + 4;
        Framing f = framing_of(std::string_view(c.buf).substr(0, head_len));
        c.request_len = head_len;
        c.scanned = 0;
        if (f.transfer_encoding || f.bad_length || f.length > L.max_body) {
          // The route layer answers 411 / 400 / 413 without reading a byte of this body.
          c.close_after = true;
        } else if (f.length > 0) {
          if (st.body_bytes + f.length > L.body_budget) {
            c.refusal = 503;
            c.close_after = true;
          } else {
            st.body_bytes += f.length;
            c.reserved = f.length;
            c.request_len = head_len + f.length;
            if (c.buf.size() < c.request_len) {
              c.phase = Connection::Phase::Body;
              c.deadline = Clock::now() + L.body_grace +
                           std::chrono::milliseconds(f.length * 1000 / L.body_min_rate);
              if (f.expect_continue) send_best_effort(c.fd, "HTTP/1.1 100 Continue\r\n\r\n");
              return !c.peer_closed;
            }
          }
        }
        dispatch(c.fd);
        return true;
      }
      if (c.phase == Connection::Phase::Body) {
        if (c.buf.size() >= c.request_len) {
          dispatch(c.fd);
          return true;
        }
        return !c.peer_closed;
      }
      return !c.peer_closed;  // draining
    };
    auto on_readable = [&](int fd) {
      auto it = st.polled.find(fd);
      if (it == st.polled.end()) return;
      Connection& c = *it->second;
      // At most 1 MiB per turn, so one fast sender cannot keep the poller from the others.
      for (size_t turn = 0; turn < 16; ++turn) {
        size_t want = chunk.size();
        if (c.phase == Connection::Phase::Head) {
          // Enough for the largest head and a little more; the rest waits in the kernel.
          size_t cap = st.limits.max_head + 1;
          if (c.buf.size() >= cap) break;
          want = std::min(want, cap - c.buf.size());
        } else if (c.phase == Connection::Phase::Body) {
          if (c.buf.size() >= c.request_len) break;
          want = std::min(want, c.request_len - c.buf.size());
        }
        ssize_t n = ::recv(fd, chunk.data(), want, 0);
        if (n > 0) {
          if (c.phase != Connection::Phase::Drain) {
            if (c.idle()) c.deadline = Clock::now() + st.limits.head_timeout;
            c.buf.append(chunk.data(), static_cast<size_t>(n));
          }
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        c.peer_closed = true;
        break;
      }
      if (!advance(c)) drop(fd);
    };
    auto watch = [&](std::unique_ptr<Connection> c) {
      if (st.stopping) {
        st.close(std::move(c));
        return;
      }
      Connection& ref = *c;
      int fd = ref.fd;
      if (ref.idle()) ref.idle_since = Clock::now();
      st.polled[fd] = std::move(c);
      epoll_event ev{};
      ev.events = EPOLLIN | EPOLLRDHUP;
      ev.data.fd = fd;
      epoll_ctl(st.epoll_fd, EPOLL_CTL_ADD, fd, &ev);
      // Bytes of a pipelined request may already be here.
      if (!ref.buf.empty() && !advance(ref)) drop(fd);
    };
    auto sweep = [&] {
      auto now = Clock::now();
      auto idle_limit = st.limits.keep_alive + st.limits.keep_alive_margin;
      std::vector<int> expired;
      for (auto& [fd, c] : st.polled) {
        bool over = c->idle() ? now - c->idle_since > idle_limit : now > c->deadline;
        if (over) expired.push_back(fd);
      }
      for (int fd : expired) drop(fd);
    };

    auto last_sweep = Clock::now();
    while (!st.stopping) {
      int n = epoll_wait(st.epoll_fd, events.data(), static_cast<int>(events.size()), 100);
      for (int i = 0; i < n; ++i) {
        int fd = events[i].data.fd;
        if (fd == st.wake_fd) {
          uint64_t v;
          while (::read(st.wake_fd, &v, sizeof v) > 0) {
          }
          continue;
        }
        on_readable(fd);
      }
      std::vector<std::unique_ptr<Connection>> arrived;
      {
        std::lock_guard<std::mutex> lock(st.handoff_mu);
        arrived.swap(st.handoff);
      }
      for (auto& c : arrived) watch(std::move(c));
      if (Clock::now() - last_sweep > std::chrono::milliseconds(100)) {
        sweep();
        last_sweep = Clock::now();
      }
    }
    for (auto& [fd, c] : st.polled) st.close(std::move(c));
    st.polled.clear();
  });
}

ConnectionServer::~ConnectionServer() { close_connections(); }

void ConnectionServer::widen_backlog() {
  // Listening again on a listening socket only changes its backlog (Linux).
  ::listen(svr_sock_, state_->limits.backlog);
}

size_t ConnectionServer::open_connections() const { return state_->open; }

void ConnectionServer::close_connections() {
  State& s = *state_;
  if (s.closed) return;
  s.closed = true;
  s.stopping = true;
  s.wake();
  s.jobs_cv.notify_all();
  for (auto& t : s.workers) t.join();
  if (s.poller.joinable()) s.poller.join();
  {
    std::lock_guard<std::mutex> lock(s.jobs_mu);
    for (auto& c : s.jobs) s.close(std::move(c));
    s.jobs.clear();
  }
  {
    std::lock_guard<std::mutex> lock(s.handoff_mu);
    for (auto& c : s.handoff) s.close(std::move(c));
    s.handoff.clear();
  }
  ::close(s.epoll_fd);
  ::close(s.wake_fd);
}

bool ConnectionServer::process_and_close_socket(socket_t sock) {
  State& s = *state_;
  if (s.stopping || s.open >= s.max_connections) {
    ::close(sock);
    return false;
  }
  ++s.open;
  auto c = std::make_unique<Connection>();
  c->fd = sock;
  int flags = fcntl(sock, F_GETFL, 0);
  fcntl(sock, F_SETFL, flags | O_NONBLOCK);
  // Without it every small reply waits ~40 ms for a delayed acknowledgement.
  int yes = 1;
  setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    address_of(addr, c->remote_ip, c->remote_port);
  }
  len = sizeof addr;
  if (getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    address_of(addr, c->local_ip, c->local_port);
  }
  s.give_to_poller(std::move(c));
  return true;
}

void ConnectionServer::serve(Connection& c) {
  State& s = *state_;
  BufferedStream stream(c, Clock::now() + s.limits.write_timeout);
  t_refusal = c.refusal;
  bool closed = false;
  bool ok = false;
  try {
    ok = process_request(stream, c.close_after || s.stopping, closed, nullptr);
  } catch (...) {
    ok = false;
  }
  t_refusal = 0;
  s.release_body(c);
  if (!ok || stream.write_failed() || c.peer_closed) {
    c.close_after = true;
    return;
  }
  if (closed || c.close_after || s.stopping || stream.consumed() != c.request_len) {
    // Close only our side and read and discard what still comes for a short while: a client
    // still sending a refused body then reads the refusal instead of a reset.
    c.close_after = true;
    ::shutdown(c.fd, SHUT_WR);
    c.phase = Connection::Phase::Drain;
    c.buf.clear();
    c.deadline = Clock::now() + s.limits.drain;
    return;
  }
  c.buf.erase(0, c.request_len);
  c.request_len = 0;
  c.phase = Connection::Phase::Head;
  c.scanned = 0;
  c.deadline = Clock::now() + s.limits.head_timeout;
}

}  // namespace merivane::server
