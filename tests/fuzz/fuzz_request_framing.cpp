// Any bytes, split in two at any point: the connection layer frames the first request of them
// exactly as when they come in one read (TCP may split a stream anywhere). The first two input
// bytes pick the split.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http/connection.h"
#include "http/request_reading.h"

using namespace merivane::server;

namespace {

struct Framing {
  Next next = Next::Wait;
  RequestHead request;
};

bool same(const Framing& a, const Framing& b) {
  if (a.next != b.next || a.request.refusal != b.request.refusal) return false;
  if (a.next != Next::Serve || a.request.refusal != 0) return true;
  return a.request.method == b.request.method && a.request.target == b.request.target &&
         a.request.fields == b.request.fields &&
         a.request.content_length == b.request.content_length &&
         a.request.keep_alive == b.request.keep_alive;
}

// The layer's reading of `parts`, each sent once the layer has read the one before.
Framing frame(std::string_view first, std::string_view second) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) std::abort();
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  ConnectionLimits limits;
  MemoryBudget budget(limits.buffer_budget);
  Connection c(budget);
  c.fd = fds[0];
  Framing out;
  for (std::string_view part : {first, second}) {
    if (!part.empty() && write(fds[1], part.data(), part.size()) != static_cast<ssize_t>(part.size())) {
      std::abort();
    }
    out.next = read_request(c, limits, {});
    if (out.next != Next::Wait) break;
  }
  out.request = c.request;
  release(c);
  if (budget.held() != 0) std::abort();  // everything counted is given back
  close(fds[0]);
  close(fds[1]);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  size_t split = (static_cast<size_t>(data[0]) << 8 | data[1]) % (bytes.size() + 1);
  if (!same(frame(bytes, {}), frame(bytes.substr(0, split), bytes.substr(split)))) std::abort();
  return 0;
}
