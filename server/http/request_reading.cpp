#include "http/request_reading.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "http/request_head.h"

namespace merivane::server {

namespace {

// Sent by the connection layer itself: no route ever sees a head this large.
const std::string& too_large_head_reply() {
  static const std::string reply = [] {
    std::string body = R"({"data":null,"message":"请求头过大","error_code":"HEADERS_TOO_LARGE"})";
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

// Reads what the kernel holds for the connection, within its phase's limits.
void read_available(Connection& c, const ConnectionLimits& limits) {
  thread_local std::vector<char> chunk(64 * 1024);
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
    ssize_t n = ::recv(c.fd, chunk.data(), want, 0);
    if (n > 0) {
      if (c.phase != Connection::Phase::Drain) {
        if (c.idle()) c.deadline = Clock::now() + limits.head_timeout;
        c.buf.append(chunk.data(), static_cast<size_t>(n));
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

// The routing layer answers `status` before any route, from a head that reads no body, and the
// connection closes after it.
Next refuse(Connection& c, int status) {
  if (c.head.empty()) c.head = refused_head();
  c.refusal = status;
  c.close_after = true;
  return Next::Serve;
}

// A whole head is buffered: reads it, and decides from that reading how much body follows, if
// any. A refused head has no body: whatever follows it is drained, never run.
Next start_request(Connection& c, size_t head_len, const ConnectionLimits& limits,
                   std::atomic<size_t>& body_bytes) {
  RequestHead h = read_request_head(std::string_view(c.buf).substr(0, head_len), limits.max_body);
  c.head = std::move(h.canonical);
  c.head_len = head_len;
  c.request_len = head_len;
  c.scanned = 0;
  if (h.refusal != 0) return refuse(c, h.refusal);
  if (!h.keep_alive) c.close_after = true;
  if (h.content_length == 0) return Next::Serve;
  if (body_bytes + h.content_length > limits.body_budget) return refuse(c, 503);
  body_bytes += h.content_length;
  c.reserved = h.content_length;
  c.request_len = head_len + h.content_length;
  if (c.buf.size() >= c.request_len) return Next::Serve;
  c.phase = Connection::Phase::Body;
  c.deadline = Clock::now() + limits.body_grace +
               std::chrono::milliseconds(h.content_length * 1000 / limits.body_min_rate);
  if (h.expect_continue) send_best_effort(c.fd, "HTTP/1.1 100 Continue\r\n\r\n");
  read_available(c, limits);
  return c.buf.size() >= c.request_len ? Next::Serve : waiting(c);
}

// A line of a head not yet complete that ends in a bare LF: the head is refused at once rather
// than waited for until its deadline.
bool bare_line_feed(const std::string& buf, size_t from) {
  for (size_t i = buf.find('\n', from); i != std::string::npos; i = buf.find('\n', i + 1)) {
    if (i == 0 || buf[i - 1] != '\r') return true;
  }
  return false;
}

}  // namespace

Next read_request(Connection& c, const ConnectionLimits& limits, std::atomic<size_t>& body_bytes) {
  read_available(c, limits);
  if (c.reset) return Next::Drop;
  switch (c.phase) {
    case Connection::Phase::Head: {
      // Empty lines before a request line are ignored (some clients end a body with one).
      if (c.scanned == 0) {
        size_t blank = 0;
        while (c.buf.compare(blank, 2, "\r\n") == 0) blank += 2;
        c.buf.erase(0, blank);
      }
      if (c.buf.empty()) return waiting(c);
      size_t from = c.scanned > 3 ? c.scanned - 3 : 0;
      size_t end = c.buf.find("\r\n\r\n", from);
      if (end != std::string::npos) return start_request(c, end + 4, limits, body_bytes);
      if (bare_line_feed(c.buf, c.scanned)) {
        c.head_len = c.request_len = c.buf.size();
        return refuse(c, 400);
      }
      c.scanned = c.buf.size();
      if (c.buf.size() > limits.max_head) {
        send_best_effort(c.fd, too_large_head_reply());
        return Next::Drop;
      }
      return waiting(c);
    }
    case Connection::Phase::Body:
      return c.buf.size() >= c.request_len ? Next::Serve : waiting(c);
    case Connection::Phase::Drain:
      return waiting(c);
  }
  return Next::Drop;
}

}  // namespace merivane::server
