// JSON other than a request's body (stored records, their history, the fields a query picks out
// of them, a value in a query string) read through the server's own reader (json_text.h), as a
// body is: an object's names found by a keyed hash, so no text, however its writer shaped it,
// makes a read quadratic; and what its values take held from the request's memory.
#pragma once

#include <string_view>

#include "http/api.h"

namespace merivane::server {

// `text` read, what its values take held in `charge` (kept for as long as the value is, given
// back when the charge goes); a 503 when the budget has no room. A text that is not JSON reads
// as a discarded value.
json read_stored_json(std::string_view text, MemoryCharge& charge);

}  // namespace merivane::server
