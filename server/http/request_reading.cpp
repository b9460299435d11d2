#include "http/request_reading.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "http/request_framing.h"

namespace merivane::server {

namespace {

// Sent by the connection layer itself: no route ever sees a head this large.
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

// A whole head is buffered: decides from its framing how much body to read, if any.
Next start_request(Connection& c, size_t head_len, const ConnectionLimits& limits,
                   std::atomic<size_t>& body_bytes) {
  Framing f = framing_of(std::string_view(c.buf).substr(0, head_len));
  c.request_len = head_len;
  c.scanned = 0;
  if (f.transfer_encoding || f.bad_length || f.length > limits.max_body) {
    // The routing layer answers 411 / 400 / 413 without reading a byte of this body.
    c.close_after = true;
    return Next::Serve;
  }
  if (f.length == 0) return Next::Serve;
  if (body_bytes + f.length > limits.body_budget) {
    c.refusal = 503;
    c.close_after = true;
    return Next::Serve;
  }
  body_bytes += f.length;
  c.reserved = f.length;
  c.request_len = head_len + f.length;
  if (c.buf.size() >= c.request_len) return Next::Serve;
  c.phase = Connection::Phase::Body;
  c.deadline = Clock::now() + limits.body_grace +
               std::chrono::milliseconds(f.length * 1000 / limits.body_min_rate);
  if (f.expect_continue) send_best_effort(c.fd, "HTTP/1.1 100 Continue\r\n\r\n");
  read_available(c, limits);
  return c.buf.size() >= c.request_len ? Next::Serve : waiting(c);
}

}  // namespace

Next read_request(Connection& c, const ConnectionLimits& limits, std::atomic<size_t>& body_bytes) {
  read_available(c, limits);
  if (c.reset) return Next::Drop;
  switch (c.phase) {
    case Connection::Phase::Head: {
      if (c.buf.empty()) return waiting(c);
      size_t from = c.scanned > 3 ? c.scanned - 3 : 0;
      size_t end = c.buf.find("\r\n\r\n", from);
      if (end != std::string::npos) return start_request(c, end + 4, limits, body_bytes);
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
