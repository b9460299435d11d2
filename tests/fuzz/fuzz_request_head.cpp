// Any bytes as a request head: either a refusal with one of the statuses the head reader names,
// or a head for the library that reads back the same way, so the library is never handed text
// with a second meaning.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "http/request_head.h"

using namespace merivane::server;

namespace {

constexpr size_t kMaxBody = 16 * 1024 * 1024;

bool known_refusal(int status) {
  for (int s : {400, 411, 413, 414, 415, 431, 501, 505}) {
    if (status == s) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The connection layer hands over a head up to and with its first blank line.
  std::string head(reinterpret_cast<const char*>(data), size);
  size_t end = head.find("\r\n\r\n");
  if (end == std::string::npos) {
    head += "\r\n\r\n";
  } else {
    head.resize(end + 4);
  }
  RequestHead h = read_request_head(head, kMaxBody);
  if (h.refusal != 0) {
    if (!known_refusal(h.refusal) || h.keep_alive) std::abort();
    h.canonical = refused_head();
  }
  // One blank line, at the end: the library finds the head's end where this reading did.
  if (h.canonical.find("\r\n\r\n") != h.canonical.size() - 4) std::abort();
  RequestHead again = read_request_head(h.canonical, kMaxBody);
  if (again.refusal != 0 || again.keep_alive != h.keep_alive ||
      again.content_length != h.content_length) {
    std::abort();
  }
  return 0;
}
