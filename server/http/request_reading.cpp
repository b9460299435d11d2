#include "http/request_reading.h"

#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <string_view>

#include "http/request_head.h"
#include "util/wait_deadline.h"

namespace merivane::server {

namespace {

void send_best_effort(int fd, std::string_view text) {
  (void)::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Makes room in the buffer for `more` bytes, the block it takes counted before it is taken. A
// buffer grows by doubling (at most to `limit`, where the request ends), so its bytes are copied
// a few times at most; while they are, the old block and the new one are both held, and both
// counted. False when the budget has no room even for the exact size.
bool make_room(Connection& c, size_t more, size_t limit) {
  size_t needed = c.buf.size() + more;
  if (needed <= c.buf.capacity()) return true;
  size_t grown = std::max(needed, std::min(limit, 2 * c.buf.capacity()));
  if (!c.buffer.take(allocated_size(grown + 1))) {
    grown = needed;
    if (!c.buffer.take(allocated_size(grown + 1))) return false;
  }
  // reserve() on the buffer itself would round a growth under twice its size up to twice.
  std::string larger;
  larger.reserve(grown);
  larger.append(c.buf);
  c.buf.swap(larger);
  std::string().swap(larger);
  settle(c);
  return true;
}

size_t window_quota(const ConnectionLimits& limits) {
  return static_cast<size_t>(limits.body_min_rate * limits.body_window.count() / 1000);
}

// A body that brought its window's worth of bytes gets the next window, counted from now (and
// never ending inside the grace period).
void body_progress(Connection& c, const ConnectionLimits& limits) {
  if (c.buf.size() - c.window_from < window_quota(limits)) return;
  c.window_from = c.buf.size();
  c.deadline = std::max(Clock::now(), c.body_start + limits.body_grace) + limits.body_window;
}

// Reads what the kernel holds for the connection, within its phase's limits and the budget.
void read_available(Connection& c, const ConnectionLimits& limits) {
  // On the worker's stack: what comes is copied into the connection's buffer as it fits.
  std::array<char, 64 * 1024> chunk;
  c.out_of_room = false;
  // At most 1 MiB per turn: a fast sender goes back in line behind the others after it.
  for (size_t turn = 0; turn < 16; ++turn) {
    size_t want = chunk.size();
    if (c.phase == Connection::Phase::Head) {
      // Enough for the largest head and a little more; the rest waits in the kernel.
      size_t cap = limits.max_head + 1;
      if (c.buf.size() >= cap) break;
      want = std::min(want, cap - c.buf.size());
    } else if (c.phase == Connection::Phase::Body) {
      if (c.buf.size() >= c.request_len) break;
      want = std::min(want, c.request_len - c.buf.size());
    }
    const bool keep = c.phase != Connection::Phase::Drain;
    ssize_t n = ::recv(c.fd, chunk.data(), want, 0);
    if (n > 0) {
      if (keep) {
        // The buffer grows with the bytes that came, never ahead of them. Bytes that find no
        // room are dropped with the request: it is refused and its connection closed.
        size_t limit = c.phase == Connection::Phase::Body ? c.request_len : limits.max_head + 1;
        if (!make_room(c, static_cast<size_t>(n), limit)) {
          c.out_of_room = true;
          break;
        }
        if (c.idle()) c.deadline = Clock::now() + limits.head_timeout;
        c.buf.append(chunk.data(), static_cast<size_t>(n));
        if (c.phase == Connection::Phase::Body) body_progress(c, limits);
      } else {
        // A client still sending a refused body gets to finish it (while it keeps sending, up
        // to a bound) and then reads the refusal, instead of a reset on a busy machine.
        c.deadline = std::min(c.drain_end, Clock::now() + limits.drain);
      }
      // Less than asked for: the kernel held no more. Whatever comes later makes the socket
      // readable again once the connection is armed, so asking now would only cost a call.
      if (static_cast<size_t>(n) < want) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // End of input is a half-close: what is buffered is still served and answered. An error
    // means the client cannot read a reply any more.
    c.peer_closed = true;
    if (n < 0) c.reset = true;
    break;
  }
}

Next waiting(const Connection& c) { return c.peer_closed ? Next::Drop : Next::Wait; }

// The routing layer answers `status` before any route, from a head that reads no body (no byte
// after the head is served with it), and the connection closes after it.
Next refuse(Connection& c, int status) {
  std::string origin;
  for (const auto& [name, value] : c.request.fields) {
    if (name.size() == 6 && strncasecmp(name.c_str(), "Origin", 6) == 0) origin = value;
  }
  c.request = refused_request(status, origin);
  // The reading of a refusal is a few bytes: what the head's fields held is given back.
  c.fields.give(c.fields.held());
  c.request_len = c.head_len;
  c.close_after = true;
  return Next::Serve;
}

// A whole request is buffered. Its body is copied for the route before it runs (the buffer then
// goes, unless another request follows in it): that copy is counted too, from now until the
// reply is out, and a request the budget has no room for is refused.
Next ready(Connection& c) {
  c.waits_until = Clock::now() + kLockWait;
  size_t body = c.request_len - c.head_len;
  if (body == 0) return Next::Serve;
  if (!c.memory.take(allocated_size(body + 1))) return refuse(c, 503);
  return Next::Serve;
}

// More of a body may have come: served once whole, refused when the budget has no room for the
// rest of it.
Next body_arrived(Connection& c, const ConnectionLimits& limits) {
  read_available(c, limits);
  if (c.reset) return Next::Drop;
  if (c.buf.size() >= c.request_len) return ready(c);
  if (c.out_of_room) return refuse(c, 503);
  return waiting(c);
}

// A whole head is buffered: reads it, and decides from that reading how much body follows, if
// any. A refused head has no body: whatever follows it is drained, never run. A body larger
// than an anonymous client may send is read only for a head whose token `checks.login` accepts.
Next start_request(Connection& c, size_t head_len, const ConnectionLimits& limits,
                   const HeadChecks& checks) {
  c.request =
      read_request_head(std::string_view(c.buf).substr(0, head_len), limits, checks.body_limit);
  c.head_len = head_len;
  c.request_len = head_len;
  c.waits_until = Clock::now() + kLockWait;
  c.scanned = 0;
  c.bare_lf = std::string::npos;
  if (c.request.refusal != 0) return refuse(c, c.request.refusal);
  // Held from now until the reply is out: up to a whole body's wait.
  if (!c.fields.hold(request_memory(c.request))) return refuse(c, 503);
  if (c.request.content_length > limits.anonymous_body && checks.login) {
    WaitDeadline waits(c.waits_until);
    LoginVerdict verdict = checks.login(c.request);
    if (verdict.status != 0) return refuse(c, verdict.status);
    // The body it now waits for counts in its user's share as it arrives, as the rest of the
    // request will once its route checks the token again.
    if (!c.memory.share_as(verdict.user_id)) return refuse(c, 503);
  }
  if (!c.request.keep_alive) c.close_after = true;
  if (c.request.content_length == 0) return Next::Serve;
  c.request_len = head_len + c.request.content_length;
  if (c.buf.size() >= c.request_len) return ready(c);
  c.phase = Connection::Phase::Body;
  c.body_start = Clock::now();
  c.window_from = c.buf.size();
  c.deadline = c.body_start + limits.body_grace + limits.body_window;
  if (c.request.expect_continue) send_best_effort(c.fd, "HTTP/1.1 100 Continue\r\n\r\n");
  return body_arrived(c, limits);
}

// The first LF without a CR before it at or after `from`, or npos.
size_t bare_line_feed(const std::string& buf, size_t from) {
  for (size_t i = buf.find('\n', from); i != std::string::npos; i = buf.find('\n', i + 1)) {
    if (i == 0 || buf[i - 1] != '\r') return i;
  }
  return std::string::npos;
}

// A head not yet complete, refused with `status` before any route: what came of it is passed
// over, and what follows is drained.
Next refuse_unfinished(Connection& c, int status) {
  c.head_len = c.request_len = c.buf.size();
  return refuse(c, status);
}

// A head not yet complete with a bare LF in a field line is refused at once rather than waited
// for until its deadline, with the status its reading whole would give: that reading refuses it
// at that line at the latest, and every line before it is here. A bare LF in the request line
// waits for the line's end, which may still decide another refusal.
Next refuse_early(Connection& c, const ConnectionLimits& limits, const HeadChecks& checks) {
  std::string lines = c.buf.substr(0, c.bare_lf + 1) + "\r\n\r\n";
  return refuse_unfinished(c, read_request_head(lines, limits, checks.body_limit).refusal);
}

}  // namespace

Next fail_request(Connection& c, int status) {
  // A head not yet whole is passed over as it stands, as one refused early is.
  if (c.head_len == 0) return refuse_unfinished(c, status);
  return refuse(c, status);
}

void settle(Connection& c) {
  // The buffer grows only through make_room, which takes its block first: here it only shrank.
  size_t now = heap_size(c.buf);
  if (now < c.buffer.held()) c.buffer.give(c.buffer.held() - now);
}

void end_request(Connection& c) {
  c.request = RequestHead{};
  c.fields.give(c.fields.held());
  c.memory.give(c.memory.held() - c.buffer.held());
  c.memory.end_share();
}

void release(Connection& c) {
  std::string().swap(c.buf);
  settle(c);
  end_request(c);
}

Next read_request(Connection& c, const ConnectionLimits& limits, const HeadChecks& checks) {
  if (c.phase == Connection::Phase::Body) return body_arrived(c, limits);
  read_available(c, limits);
  if (c.reset) return Next::Drop;
  if (c.phase == Connection::Phase::Drain) return waiting(c);
  // Empty lines before a request line are ignored (RFC 9112 §2.2), and the CR and LF of one may
  // come in separate reads.
  size_t blank = 0;
  while (c.buf.compare(blank, 2, "\r\n") == 0) blank += 2;
  if (blank > 0) {
    c.buf.erase(0, blank);
    settle(c);
    c.scanned = 0;
    c.bare_lf = std::string::npos;
  }
  if ((c.buf.empty() || c.buf == "\r") && !c.out_of_room) return waiting(c);
  size_t from = c.scanned > 3 ? c.scanned - 3 : 0;
  size_t end = c.buf.find("\r\n\r\n", from);
  if (end != std::string::npos) return start_request(c, end + 4, limits, checks);
  if (c.bare_lf == std::string::npos) c.bare_lf = bare_line_feed(c.buf, c.scanned);
  if (c.bare_lf != std::string::npos && c.buf.find("\r\n") < c.bare_lf) {
    return refuse_early(c, limits, checks);
  }
  c.scanned = c.buf.size();
  // A head too large, or with no room to read the rest of it (the client may try again once
  // others are done), is refused as it stands.
  if (c.buf.size() > limits.max_head) return refuse_unfinished(c, 431);
  if (c.out_of_room) return refuse_unfinished(c, 503);
  return waiting(c);
}

}  // namespace merivane::server
