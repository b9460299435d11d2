// A failure that passes with time: the request is answered 503, so that its client tries again
// later. Thrown by the parts below the transport, which know nothing of HTTP: the store (a
// database locked past its wait) and the memory budget (memory_account.h's NoRoom).
#pragma once

#include <stdexcept>

namespace merivane::server {

struct TryLater : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace merivane::server
