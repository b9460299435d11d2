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

void OutgoingReply::take_body(httplib::Response& res) {
  if (!res.body.empty()) {
    push_text(std::move(res.body));
    res.body = std::string();
    return;
  }
  if (!res.content_provider_) return;
  provider_ = std::move(res.content_provider_);
  res.content_provider_ = nullptr;
  releaser_ = std::move(res.content_provider_resource_releaser_);
  res.content_provider_resource_releaser_ = nullptr;
  chunked_ = res.is_chunked_content_provider_;
  length_ = res.content_length_;
  // The library frames a body of a provider with neither a length nor chunks by the close.
  unframed_ = !chunked_ && length_ == 0;
  finished_ = false;
}

void OutgoingReply::start(std::string head) {
  started_ = true;
  if (!head.empty()) pending_.insert(pending_.begin(), Piece{std::move(head), {}});
}

bool OutgoingReply::refill() {
  bool wrote = false;
  httplib::DataSink sink;
  sink.write = [&](const char* data, size_t n) {
    if (n == 0) return true;
    if (chunked_) {
      push_text(chunk_head(n));
      push_view({data, n});
      push_text("\r\n");
    } else {
      push_view({data, n});
    }
    offset_ += n;
    wrote = true;
    return true;
  };
  sink.done = [&] {
    if (chunked_) push_text("0\r\n\r\n");
    finished_ = true;
    wrote = true;
  };
  sink.is_writable = [] { return true; };
  bool ok = false;
  try {
    if (chunked_ || unframed_) {
      ok = provider_(offset_, 0, sink);
    } else {
      ok = provider_(offset_, length_ - offset_, sink);
      if (offset_ >= length_) finished_ = true;
    }
  } catch (...) {
    ok = false;
  }
  // A provider that gives nothing and does not finish would be asked again without end.
  return ok && wrote;
}

OutgoingReply::Sent OutgoingReply::send(int fd, size_t turn) {
  size_t went = 0;
  for (;;) {
    // The provider's last pieces are out, so it may reuse or free them: the next one.
    if (views_pending_ == 0 && !finished_) {
      if (!refill()) return Sent::Failed;
      continue;
    }
    if (front_ == pending_.size()) {
      // Only reached once the provider (if any) finished.
      std::vector<Piece>().swap(pending_);
      front_ = front_at_ = 0;
      started_ = false;
      succeeded_ = true;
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
  provider_ = nullptr;
  if (releaser_) {
    auto release = std::move(releaser_);
    releaser_ = nullptr;
    release(succeeded_);
  }
  started_ = false;
  chunked_ = unframed_ = false;
  finished_ = true;
  succeeded_ = false;
  offset_ = length_ = 0;
}

}  // namespace merivane::server
