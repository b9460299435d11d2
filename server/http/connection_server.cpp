#include "http/connection_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "http/buffered_stream.h"
#include "http/connection.h"
#include "http/library_request.h"
#include "http/request_reading.h"

namespace merivane::server {

namespace {

constexpr size_t kIdleSlack = 16 * 1024;
// At most this much of a reply per turn: a fast reader goes back in line behind the others
// after it, as a fast sender does (request_reading.cpp).
constexpr size_t kSendTurn = 1024 * 1024;
// The heap's free pages go back to the system at most this often (State::trim_when_due).
constexpr auto kTrimEvery = std::chrono::seconds(1);

// The request the calling worker is serving: the routing runs on the worker that holds the
// connection, inside its call to the library, so the connection is in hand without a lookup.
thread_local Connection* serving_now = nullptr;
thread_local const std::string* serving_body = nullptr;

// Runs the accept loop's hand-over inline: putting a socket into the epoll set never blocks.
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

}  // namespace

int default_worker_count() {
  unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(cores * 2, 4u, 64u));
}

struct ConnectionServer::State {
  ConnectionLimits limits;
  int epoll_fd = -1;
  int wake_fd = -1;
  size_t max_connections = 1024;
  std::atomic<bool> stopping{false};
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
  set_payload_max_length(s.limits.max_body);
  // Only what the replies' Keep-Alive header announces; the sweeper enforces the limits.
  set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(s.limits.keep_alive).count());
  set_keep_alive_max_count(100000);
  new_task_queue = [] { return new InlineQueue(); };

  warm_up_library();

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

void ConnectionServer::widen_backlog() {
  // Listening again on a listening socket only changes its backlog (Linux).
  ::listen(svr_sock_, state_->limits.backlog);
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
  // The library's routing step, run before its own routes (none) and before it would read a
  // body: every request is answered here, so the library's route matching and body parsing
  // never run.
  set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    Connection& c = *serving_now;
    state_->router(ServedRequest{c.request, *serving_body, c.memory}, req, res);
    return httplib::Server::HandlerResponse::Handled;
  });
  // Run once the library has framed the reply's head, before it writes anything: the body is
  // the connection's to send (outgoing_reply.h). A HEAD's is never sent.
  set_post_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    if (req.method != "HEAD") serving_now->reply.take_body(res);
  });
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
  ::close(s.epoll_fd);
  ::close(s.wake_fd);
  ::close(s.ready_fd);
}

bool ConnectionServer::process_and_close_socket(socket_t sock) {
  State& s = *state_;
  if (s.stopping || s.open >= s.max_connections) {
    ::close(sock);
    return false;
  }
  ++s.open;
  auto c = std::make_unique<Connection>(*s.budget);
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
  Connection& ref = *c;
  {
    std::lock_guard<std::mutex> lock(s.registry_mu);
    s.registry.emplace(&ref, std::move(c));
  }
  s.arm(ref);
  return true;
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
    return serve(c);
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
        if (!serve(c)) {
          st.close(c);
          return;
        }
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

// The library builds tables of its own (function-local statics) the first time it reads a request
// and writes a reply. That first time is here, on the thread that starts the server, so the
// workers only ever read those tables: a thread sanitizer, which cannot see the guard the library
// checks inline, would otherwise report the first two requests served at once as a race.
void ConnectionServer::warm_up_library() {
  Connection c(*state_->budget);
  c.head = "GET / HTTP/1.1\r\n\r\n";
  BufferedStream stream(c);
  bool closed = false;
  process_request(stream, true, closed, [](httplib::Request&) {});
}

bool ConnectionServer::serve(Connection& c) {
  State& s = *state_;
  BufferedStream stream(c);
  // The head's reading decided whether the connection goes on; the reply says so, and it holds
  // whatever the library did with the request (a body it did not read included: the whole
  // request is buffered, and it is passed over below).
  if (s.stopping) c.close_after = true;
  bool closed = false;
  bool ok = false;
  // The body the route reads, counted since the request was whole (request_reading.h). The
  // buffer is freed once it is copied, unless another request follows in it: a large body is
  // never held twice while its route runs.
  std::string body(c.buf, c.head_len, c.request_len - c.head_len);
  if (c.request_len > c.head_len && c.buf.size() == c.request_len) {
    std::string().swap(c.buf);
    settle(c);
  }
  serving_now = &c;
  serving_body = &body;
  try {
    ok = process_request(stream, c.close_after, closed,
                         [&](httplib::Request& req) { fill_request(c.request, req); });
  } catch (...) {
    ok = false;
  }
  serving_now = nullptr;
  serving_body = nullptr;
  std::string().swap(body);
  if (!ok) return false;
  c.reply.start(stream.take_written());
  c.write_deadline = Clock::now() + s.limits.write_timeout;
  return true;
}

void ConnectionServer::reply_sent(Connection& c) {
  State& s = *state_;
  // A body framed by the end of the connection ends it; any other goes on as its head said.
  bool ends = c.reply.ends_connection();
  c.reply.clear();
  end_request(c);
  if (ends) {
    c.close_after = true;
    return;
  }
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
  c.head.clear();
  c.request_len = c.head_len = 0;
  c.phase = Connection::Phase::Head;
  c.scanned = 0;
  c.bare_lf = std::string::npos;
  c.deadline = Clock::now() + s.limits.head_timeout;
}

}  // namespace merivane::server
