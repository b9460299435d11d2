// A reply on its way to the client, sent without ever waiting for the client to read.
//
// The library writes only the reply's head (into the connection's BufferedStream); its body is
// taken out of the library's response before the library would write it (take_body), and sent
// from here a turn at a time: as much as the socket takes, then the worker goes back to serve
// others, and the reply waits on the connection, holding no worker, until the socket takes more.
// A body is kept as the route made it: its text, or its content provider, which is asked for
// the next piece only once the last one is out, so a file is read a piece at a time from where
// the reply has got to and never held whole.
//
// A piece a provider hands its sink is sent from where it lies, not copied: every provider of
// the server's keeps the text it last wrote until it is called again or goes (Api::write_reply,
// the page's files), so a reply holds no more than its route took from the request's account.
#pragma once

#include <httplib.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace merivane::server {

class OutgoingReply {
 public:
  OutgoingReply() = default;
  ~OutgoingReply() { clear(); }
  OutgoingReply(const OutgoingReply&) = delete;
  OutgoingReply& operator=(const OutgoingReply&) = delete;

  // Called once the library has framed the reply's head (Content-Length or chunked): takes the
  // body, text or provider, out of `res`, so the library writes the head alone.
  void take_body(httplib::Response& res);
  // Starts sending: `head` is what the library wrote, then comes the body taken from it.
  void start(std::string head);

  enum class Sent {
    All,      // the reply is out
    Blocked,  // the socket takes no more now: send again once it is writable
    TurnOver, // `turn` bytes went: send again after the others waiting
    Failed    // the client is gone or the body could not be made: close the connection
  };
  // Sends without waiting, up to about `turn` bytes.
  Sent send(int fd, size_t turn);

  bool under_way() const { return started_; }
  // The body has no length of its own and ends with the connection.
  bool ends_connection() const { return unframed_; }
  // Drops what is left, and the provider with its resources (after a reply that is out too).
  void clear();

 private:
  // Text still to send: owned (the head, a text body, a chunk's framing) or a provider's piece.
  struct Piece {
    std::string text;
    std::string_view view;
    std::string_view data() const;
  };
  // Asks the provider for its next piece; false when it failed or gave nothing.
  bool refill();
  void push_view(std::string_view v);
  void push_text(std::string text);

  bool started_ = false;
  std::vector<Piece> pending_;
  size_t front_ = 0;          // the first piece not wholly sent
  size_t front_at_ = 0;       // and how much of it was
  size_t views_pending_ = 0;  // a provider's pieces not yet sent: it is not asked again until then
  httplib::ContentProvider provider_;
  httplib::ContentProviderResourceReleaser releaser_;
  bool chunked_ = false;
  bool unframed_ = false;
  bool finished_ = true;  // nothing more comes from the provider
  bool succeeded_ = false;
  size_t offset_ = 0;  // of the body, as far as the provider gave it
  size_t length_ = 0;
};

}  // namespace merivane::server
