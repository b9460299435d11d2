#include "http/outgoing_reply.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstdio>
#include <utility>

namespace merivane::server {

namespace {

// Pieces handed to the kernel in one call: a small reply's head and body go together, and so do
// a chunk's framing and its data.
constexpr size_t kPiecesPerCall = 16;

std::string chunk_head(size_t n) {
  char text[24];
  int len = std::snprintf(text, sizeof text, "%zx\r\n", n);
  return std::string(text, static_cast<size_t>(len));
}

}  // namespace

std::string_view OutgoingReply::Piece::data() const {
  return text.empty() ? view : std::string_view(text);
}

void OutgoingReply::push_view(std::string_view v) {
  pending_.push_back({{}, v});
  ++views_pending_;
}

void OutgoingReply::push_text(std::string text) {
  if (!text.empty()) pending_.push_back({std::move(text), {}});
}

void OutgoingReply::start(std::string head, Response&& res, bool head_only) {
  started_ = true;
  push_text(std::move(head));
  if (head_only) return;
  if (!res.source) {
    push_text(std::move(res.body));
    return;
  }
  source_ = std::move(res.source);
  chunked_ = res.chunked;
  length_ = res.length;
  finished_ = !chunked_ && length_ == 0;
}

bool OutgoingReply::refill() {
  std::string_view piece;
  bool last = false;
  bool ok = false;
  try {
    ok = source_(piece, last);
  } catch (...) {
    ok = false;
  }
  if (!ok) return false;
  if (chunked_) {
    if (!piece.empty()) {
      push_text(chunk_head(piece.size()));
      push_view(piece);
      push_text("\r\n");
    }
    if (last) push_text("0\r\n\r\n");
  } else {
    // A source that gives more than the head announced, or ends short of it, breaks the framing:
    // the reply is cut off and the connection closes.
    if (piece.size() > length_ - offset_) return false;
    if (!piece.empty()) push_view(piece);
    if (last && offset_ + piece.size() < length_) return false;
  }
  offset_ += piece.size();
  finished_ = last || (!chunked_ && offset_ == length_);
  // A source that gives nothing and does not finish would be asked again without end.
  return !piece.empty() || finished_;
}

OutgoingReply::Sent OutgoingReply::send(int fd, size_t turn) {
  size_t went = 0;
  for (;;) {
    // The source's last pieces are out, so it may reuse or free them: the next one.
    if (views_pending_ == 0 && !finished_) {
      if (!refill()) return Sent::Failed;
      continue;
    }
    if (front_ == pending_.size()) {
      // Only reached once the source (if any) finished.
      std::vector<Piece>().swap(pending_);
      front_ = front_at_ = 0;
      started_ = false;
      return Sent::All;
    }
    iovec iov[kPiecesPerCall];
    size_t count = 0;
    for (size_t i = front_; i < pending_.size() && count < kPiecesPerCall; ++i, ++count) {
      std::string_view d = pending_[i].data();
      if (i == front_) d.remove_prefix(front_at_);
      iov[count].iov_base = const_cast<char*>(d.data());
      iov[count].iov_len = d.size();
    }
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = count;
    ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return Sent::Blocked;
      return Sent::Failed;
    }
    went += static_cast<size_t>(n);
    // What went leaves the front; an owned piece is freed as soon as it is out.
    size_t left = static_cast<size_t>(n);
    while (left > 0) {
      Piece& p = pending_[front_];
      size_t rest = p.data().size() - front_at_;
      if (left < rest) {
        front_at_ += left;
        break;
      }
      left -= rest;
      if (p.text.empty()) --views_pending_;
      std::string().swap(p.text);
      p.view = {};
      ++front_;
      front_at_ = 0;
    }
    if (front_ == pending_.size()) {
      pending_.clear();
      front_ = 0;
    }
    if (went >= turn && (front_ < pending_.size() || !finished_)) return Sent::TurnOver;
  }
}

void OutgoingReply::clear() {
  std::vector<Piece>().swap(pending_);
  front_ = front_at_ = 0;
  views_pending_ = 0;
  source_ = nullptr;
  started_ = false;
  chunked_ = false;
  finished_ = true;
  offset_ = length_ = 0;
}

}  // namespace merivane::server
