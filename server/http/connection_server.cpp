#include "http/connection_server.h"

#include <arpa/inet.h>
#include <malloc.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "http/connection.h"
#include "http/reply_head.h"
#include "http/request_reading.h"
#include "util/wait_deadline.h"

namespace merivane::server {

namespace {

constexpr size_t kIdleSlack = 16 * 1024;
// At most this much of a reply per turn: a fast reader goes back in line behind the others
// after it, as a fast sender does (request_reading.cpp).
constexpr size_t kSendTurn = 1024 * 1024;
// The heap's free pages go back to the system at most this often (State::trim_when_due).
constexpr auto kTrimEvery = std::chrono::seconds(1);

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

}  // namespace

int default_worker_count() {
  unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(cores * 2, 4u, 64u));
}

struct ConnectionServer::State {
  ConnectionLimits limits;
  int listen_fd = -1;
  int epoll_fd = -1;
  int wake_fd = -1;
  size_t max_connections = 1024;
  std::atomic<bool> stopping{false};
  std::mutex accept_mu;
  bool accepting = true;  // until stop(), under accept_mu
  std::unique_ptr<MemoryBudget> budget;  // what every connection's account takes from
  HeadChecks checks;
  Router router;
  FailureStatus failure_status;
  std::atomic<size_t> open{0};

  // Connections with a request buffered after a reply, in the order they got there. They wait
  // behind whatever the epoll set already reports: `ready_fd`, an eventfd that is always
  // readable, stands in the set for the whole queue, armed one-shot while the queue holds any.
  int ready_fd = -1;
  std::mutex ready_mu;
  std::deque<Connection*> ready;
  bool ready_armed = false;
  static inline char ready_tag = 0;  // the eventfd's epoll data

  // Every open connection, for the sweeper and for closing at the end.
  std::mutex registry_mu;
  std::unordered_map<Connection*, std::unique_ptr<Connection>> registry;

  std::vector<std::thread> workers;
  std::thread sweeper;
  std::mutex sweep_mu;
  std::condition_variable sweep_cv;
  bool closed = false;

  // By the connection's holder only.
  void close(Connection& c) {
    // Out of the sweeper's sight before the descriptor is freed: a new connection may get the
    // same number at once, and the sweeper must never shut that one down.
    std::unique_ptr<Connection> gone;
    {
      std::lock_guard<std::mutex> lock(registry_mu);
      auto it = registry.find(&c);
      gone = std::move(it->second);
      registry.erase(it);
    }
    c.reply.clear();
    release(c);
    std::lock_guard<std::mutex> armed(c.arming);
    epoll_ctl(epoll_fd, EPOLL_CTL_DEL, c.fd, nullptr);
    ::close(c.fd);
    --open;
  }

  // On the sweeper, after requests gave memory back: at the end of a burst, whatever was
  // served or not, the heap's free pages go back to the system (freed blocks stay in the
  // allocator's lists until then, and a burst of small ones is not given back by itself). The
  // walk over the heap holds the allocator's locks, and with two arenas (main.cpp) nearly every
  // worker would wait for it, so it runs here, off the requests' path, at most once a second
  // however fast memory comes and goes.
  Clock::time_point last_trim{};
  void trim_when_due() {
    Clock::time_point now = Clock::now();
    if (now - last_trim < kTrimEvery || !budget->burst_ended()) return;
    malloc_trim(0);
    last_trim = Clock::now();
  }

  // By ready_mu's holder.
  void arm_ready() {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLONESHOT;
    ev.data.ptr = &ready_tag;
    ready_armed = true;
    epoll_ctl(epoll_fd, EPOLL_CTL_MOD, ready_fd, &ev);
  }

  // By the connection's holder, who gives it up: it is served again after those already waiting.
  // A reply under way waits there under its deadline, as it does in the epoll set: the sweeper
  // may claim it meanwhile, and whoever takes it next finds it claimed. A request buffered after
  // a reply is left to the worker, as unread bytes are (sweep).
  void requeue(Connection& c, bool sending) {
    if (sending) {
      c.sending.store(true, std::memory_order_relaxed);
      c.expires.store(c.write_deadline.time_since_epoch().count(), std::memory_order_release);
    }
    std::lock_guard<std::mutex> lock(ready_mu);
    ready.push_back(&c);
    if (!ready_armed) arm_ready();
  }

  // On the queue's readiness, which disarmed it: the connection whose turn it is, now held by
  // the caller.
  Connection* next_ready() {
    std::lock_guard<std::mutex> lock(ready_mu);
    ready_armed = false;
    if (ready.empty()) return nullptr;
    Connection* c = ready.front();
    ready.pop_front();
    if (!ready.empty()) arm_ready();
    return c;
  }

  // Gives the connection up: its next readiness goes to whichever worker waits first.
  void arm(Connection& c) {
    if (c.idle()) c.idle_since = Clock::now();
    auto until = c.idle() ? c.idle_since + limits.keep_alive + limits.keep_alive_margin : c.deadline;
    watch(c, EPOLLIN | EPOLLRDHUP, false, until);
  }

  // Gives the connection up until its socket takes more of the reply under way. Only writable:
  // a client that sends more, or half-closes, while it does not read must not wake a worker
  // over and over.
  void arm_to_send(Connection& c) { watch(c, EPOLLOUT, true, c.write_deadline); }

  void watch(Connection& c, uint32_t events, bool sending, Clock::time_point until) {
    epoll_event ev{};
    ev.events = events | EPOLLONESHOT;
    ev.data.ptr = &c;
    int op = c.watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
    c.watched = true;
    c.sending.store(sending, std::memory_order_relaxed);
    // From the store on the sweeper may claim the connection, and from the epoll_ctl on another
    // worker may hold it: nothing of it is touched after the unlock.
    std::lock_guard<std::mutex> armed(c.arming);
    c.expires.store(until.time_since_epoch().count(), std::memory_order_release);
    epoll_ctl(epoll_fd, op, c.fd, &ev);
  }

  // Takes the connection from the epoll set; false when the sweeper claimed it first, and then
  // no request may be run on it: its socket is shut, and a reply could not be sent.
  static bool take(Connection& c) {
    return c.expires.exchange(Connection::kHeld, std::memory_order_acquire) != Connection::kSwept;
  }

  // Ends connections past their deadline. It never touches one a worker holds: it shuts the
  // socket down, and the worker that then takes the readiness finds it claimed and closes it.
  // Bytes not yet read mean a request (or the rest of one) reached the server and waits for a
  // free worker: that connection is left to the worker, which checks its deadline itself. A
  // reply not taken in time ends its connection whatever the client sent after it.
  void sweep() {
    int64_t now = Clock::now().time_since_epoch().count();
    std::lock_guard<std::mutex> lock(registry_mu);
    for (auto& [ptr, c] : registry) {
      int64_t at = c->expires.load(std::memory_order_acquire);
      if (at > now || at == Connection::kSwept) continue;
      int unread = 0;
      if (!c->sending.load(std::memory_order_relaxed) && ioctl(c->fd, FIONREAD, &unread) == 0 &&
          unread > 0) {
        continue;
      }
      // Bytes that arrive from here on came after the deadline: the connection is shut with
      // them unread, and the claim keeps any worker from running them.
      if (c->expires.compare_exchange_strong(at, Connection::kSwept, std::memory_order_relaxed)) {
        ::shutdown(c->fd, SHUT_RDWR);
      }
    }
  }
};

ConnectionServer::ConnectionServer(ConnectionLimits limits) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.limits = limits;
  s.budget = std::make_unique<MemoryBudget>(limits.buffer_budget);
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
  // Level-triggered and never read: once written, it wakes every worker to stop.
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.ptr = nullptr;
  epoll_ctl(s.epoll_fd, EPOLL_CTL_ADD, s.wake_fd, &ev);
  // Readable from the start and never read; in the set disarmed until a connection waits.
  s.ready_fd = eventfd(1, EFD_NONBLOCK | EFD_CLOEXEC);
  ev.events = EPOLLONESHOT;
  ev.data.ptr = &State::ready_tag;
  epoll_ctl(s.epoll_fd, EPOLL_CTL_ADD, s.ready_fd, &ev);
  // Every worker waits on the one epoll set and serves the request it completes itself: a
  // request costs one wake-up and no hand-over between threads, and reading is spread over
  // all workers.
  for (int i = 0; i < s.limits.workers; ++i) {
    s.workers.emplace_back([this] {
      State& st = *state_;
      for (;;) {
        epoll_event ev{};
        int n = epoll_wait(st.epoll_fd, &ev, 1, -1);
        if (st.stopping) return;
        if (n <= 0 || ev.data.ptr == nullptr) continue;
        if (ev.data.ptr == &State::ready_tag) {
          if (Connection* c = st.next_ready()) handle(*c);
          continue;
        }
        handle(*static_cast<Connection*>(ev.data.ptr));
      }
    });
  }
  s.sweeper = std::thread([this] {
    State& st = *state_;
    std::unique_lock<std::mutex> wait(st.sweep_mu);
    while (!st.stopping) {
      st.sweep_cv.wait_for(wait, std::chrono::milliseconds(100));
      st.sweep();
      st.trim_when_due();
    }
  });
}

ConnectionServer::~ConnectionServer() { close_connections(); }

int ConnectionServer::bind(const std::string& host, int port) {
  State& s = *state_;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) return -1;
  for (addrinfo* a = found; a != nullptr && s.listen_fd < 0; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (a->ai_family == AF_INET6) {
      // "::" takes IPv4 clients too.
      int no = 0;
      setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
    }
    if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, s.limits.backlog) == 0) {
      s.listen_fd = fd;
    } else {
      ::close(fd);
    }
  }
  freeaddrinfo(found);
  if (s.listen_fd < 0) return -1;
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  std::string ip;
  int bound_port = -1;
  if (getsockname(s.listen_fd, reinterpret_cast<sockaddr*>(&bound), &len) == 0) {
    address_of(bound, ip, bound_port);
  }
  return bound_port;
}

bool ConnectionServer::listen() {
  State& s = *state_;
  for (;;) {
    int sock = ::accept4(s.listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (sock >= 0) {
      admit(sock);
      continue;
    }
    const int error = errno;
    {
      // Taken after stop() shut the socket down: its call is over before the server can go.
      std::lock_guard<std::mutex> lock(s.accept_mu);
      if (!s.accepting) return true;
    }
    if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
      // Out of descriptors or memory for now: the clients wait in the backlog meanwhile.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (error == EINTR || error == EAGAIN || error == ECONNABORTED || error == EPROTO) continue;
    return false;
  }
}

void ConnectionServer::stop() {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.accept_mu);
  s.accepting = false;
  // Wakes the accept under way; the descriptor is closed with the connections.
  if (s.listen_fd >= 0) ::shutdown(s.listen_fd, SHUT_RDWR);
}

size_t ConnectionServer::open_connections() const { return state_->open; }

const ConnectionLimits& ConnectionServer::limits() const { return state_->limits; }

MemoryBudget& ConnectionServer::memory_budget() { return *state_->budget; }

void ConnectionServer::check_logins_with(LoginCheck check) {
  state_->checks.login = std::move(check);
}

void ConnectionServer::route_with(Router router, BodyLimit body_limit,
                                  FailureStatus failure_status) {
  state_->router = std::move(router);
  state_->failure_status = std::move(failure_status);
  state_->checks.body_limit = std::move(body_limit);
}

void ConnectionServer::close_connections() {
  State& s = *state_;
  if (s.closed) return;
  s.closed = true;
  s.stopping = true;
  uint64_t one = 1;
  (void)::write(s.wake_fd, &one, sizeof one);
  s.sweep_cv.notify_all();
  for (auto& t : s.workers) t.join();
  if (s.sweeper.joinable()) s.sweeper.join();
  for (auto& [ptr, c] : s.registry) {
    release(*c);
    ::close(c->fd);
    --s.open;
  }
  s.registry.clear();
  s.ready.clear();
  if (s.listen_fd >= 0) ::close(s.listen_fd);
  ::close(s.epoll_fd);
  ::close(s.wake_fd);
  ::close(s.ready_fd);
}

void ConnectionServer::admit(int sock) {
  State& s = *state_;
  if (s.stopping || s.open >= s.max_connections) {
    ::close(sock);
    return;
  }
  ++s.open;
  auto c = std::make_unique<Connection>(*s.budget);
  c->fd = sock;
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
  Connection& ref = *c;
  {
    std::lock_guard<std::mutex> lock(s.registry_mu);
    s.registry.emplace(&ref, std::move(c));
  }
  s.arm(ref);
}

void ConnectionServer::handle(Connection& c) {
  State& st = *state_;
  if (!State::take(c)) {
    st.close(c);
    return;
  }
  // The one boundary of a worker's path outside the routes (which answer their own failures):
  // reading a head, the token check a large body waits for (a database write among it), framing
  // and sending. A database that is locked, full or out of memory there fails that request.
  for (;;) {
    try {
      run(c);
      return;
    } catch (...) {
      if (!answer_failure(c, std::current_exception())) {
        st.close(c);
        return;
      }
    }
  }
}

bool ConnectionServer::answer_failure(Connection& c, std::exception_ptr error) {
  State& st = *state_;
  int status = 500;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    status = st.failure_status ? st.failure_status(c.request, e) : 500;
  } catch (...) {
  }
  // Once a reply has started, or the connection is only drained, nothing more can be said on it.
  if (c.reply.under_way() || c.phase == Connection::Phase::Drain || c.reset) return false;
  try {
    fail_request(c, status);
    serve(c);
    return true;
  } catch (...) {
    return false;
  }
}

void ConnectionServer::run(Connection& c) {
  State& st = *state_;
  for (;;) {
    if (st.stopping) {
      st.close(c);
      return;
    }
    if (c.reply.under_way()) {
      if (!send_reply(c)) return;
      if (c.close_after && c.phase != Connection::Phase::Drain) {
        st.close(c);
        return;
      }
      // Wait for the next request. One already buffered (pipelined) is served after every
      // connection already waiting for a worker, not ahead of them. After a half-close
      // nothing more comes: what is buffered is served, then the connection closes.
      if (c.phase == Connection::Phase::Drain || (c.buf.empty() && !c.peer_closed)) {
        st.arm(c);
        return;
      }
      if (!c.buf.empty()) {
        st.requeue(c, false);
        return;
      }
    }
    switch (read_request(c, st.limits, st.checks)) {
      case Next::Drop:
        st.close(c);
        return;
      case Next::Wait:
        // The sweeper leaves a connection with unread bytes alone, so a head, body or drain
        // that outlived its deadline while waiting for a worker ends here.
        if (!c.idle() && Clock::now() >= c.deadline) {
          st.close(c);
          return;
        }
        st.arm(c);
        return;
      case Next::Serve:
        // The reply goes out from the top of the loop.
        serve(c);
    }
  }
}

bool ConnectionServer::send_reply(Connection& c) {
  State& st = *state_;
  if (Clock::now() >= c.write_deadline) {
    st.close(c);
    return false;
  }
  switch (c.reply.send(c.fd, kSendTurn)) {
    case OutgoingReply::Sent::Blocked:
      st.arm_to_send(c);
      return false;
    case OutgoingReply::Sent::TurnOver:
      st.requeue(c, true);
      return false;
    case OutgoingReply::Sent::Failed:
      st.close(c);
      return false;
    case OutgoingReply::Sent::All:
      break;
  }
  reply_sent(c);
  return true;
}

void ConnectionServer::serve(Connection& c) {
  State& s = *state_;
  // The head's reading decided whether the connection goes on; the reply says so (a body the
  // route did not read included: the whole request is buffered, and it is passed over after).
  if (s.stopping) c.close_after = true;
  // The body the route reads, counted since the request was whole (request_reading.h). The
  // buffer is freed once it is copied, unless another request follows in it: a large body is
  // never held twice while its route runs.
  std::string body(c.buf, c.head_len, c.request_len - c.head_len);
  if (c.request_len > c.head_len && c.buf.size() == c.request_len) {
    std::string().swap(c.buf);
    settle(c);
  }
  // A failure here is answered by the worker's one boundary (handle).
  Response res;
  {
    WaitDeadline waits(c.waits_until);
    s.router(ServedRequest{c.request, body, c.remote_ip, c.memory}, res);
  }
  std::string().swap(body);
  HeadFraming framing;
  framing.close = c.close_after;
  framing.head_only = c.request.method == "HEAD";
  framing.keep_alive = std::chrono::duration_cast<std::chrono::seconds>(s.limits.keep_alive);
  c.reply.start(reply_head(res, framing), std::move(res), framing.head_only);
  c.write_deadline = Clock::now() + s.limits.write_timeout;
}

void ConnectionServer::reply_sent(Connection& c) {
  State& s = *state_;
  c.reply.clear();
  end_request(c);
  if (c.close_after) {
    // Close only our side and read and discard what still comes: a client still sending a
    // refused body then reads the refusal instead of a reset.
    ::shutdown(c.fd, SHUT_WR);
    c.phase = Connection::Phase::Drain;
    c.buf.clear();
    c.buf.shrink_to_fit();
    settle(c);
    c.deadline = Clock::now() + s.limits.drain;
    c.drain_end = Clock::now() + s.limits.drain_limit;
    return;
  }
  c.buf.erase(0, c.request_len);
  // A connection waiting for its next request keeps no room a large head or body left behind,
  // and an idle one nothing at all: thousands of them may wait, each counted by what it holds.
  if (c.buf.empty()) {
    std::string().swap(c.buf);
  } else if (c.buf.capacity() - c.buf.size() > kIdleSlack) {
    c.buf.shrink_to_fit();
  }
  settle(c);
  c.request_len = c.head_len = 0;
  c.phase = Connection::Phase::Head;
  c.scanned = 0;
  c.bare_lf = std::string::npos;
  c.deadline = Clock::now() + s.limits.head_timeout;
}

}  // namespace merivane::server
