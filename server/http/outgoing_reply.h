// A reply on its way to the client, sent without ever waiting for the client to read.
//
// The reply's head (reply_head.h) and body go out from here a turn at a time: as much as the
// socket takes, then the worker goes back to serve others, and the reply waits on the
// connection, holding no worker, until the socket takes more. A body is kept as the route made
// it: its text, or its source, which is asked for the next piece only once the last one is out,
// so a file is read a piece at a time from where the reply has got to and never held whole.
//
// A piece a source gives is sent from where it lies, not copied (response.h), so a reply holds
// no more than its route took from the request's account.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "http/response.h"

namespace merivane::server {

class OutgoingReply {
 public:
  OutgoingReply() = default;
  ~OutgoingReply() { clear(); }
  OutgoingReply(const OutgoingReply&) = delete;
  OutgoingReply& operator=(const OutgoingReply&) = delete;

  // Starts sending `head` (reply_head.h), then the body of `res` unless `head_only`.
  void start(std::string head, Response&& res, bool head_only);

  enum class Sent {
    All,      // the reply is out
    Blocked,  // the socket takes no more now: send again once it is writable
    TurnOver, // `turn` bytes went: send again after the others waiting
    Failed    // the client is gone or the body could not be made: close the connection
  };
  // Sends without waiting, up to about `turn` bytes.
  Sent send(int fd, size_t turn);

  bool under_way() const { return started_; }
  // Drops what is left, and the source with what it holds (after a reply that is out too).
  void clear();

 private:
  // Text still to send: owned (the head, a text body, a chunk's framing) or a source's piece.
  struct Piece {
    std::string text;
    std::string_view view;
    std::string_view data() const;
  };
  // Asks the source for its next piece; false when it failed, or gave more than the length.
  bool refill();
  void push_view(std::string_view v);
  void push_text(std::string text);

  bool started_ = false;
  std::vector<Piece> pending_;
  size_t front_ = 0;          // the first piece not wholly sent
  size_t front_at_ = 0;       // and how much of it was
  size_t views_pending_ = 0;  // a source's pieces not yet sent: it is not asked again until then
  BodySource source_;
  bool chunked_ = false;
  bool finished_ = true;  // nothing more comes from the source
  size_t offset_ = 0;  // of the body, as far as the source gave it
  size_t length_ = 0;
};

}  // namespace merivane::server
