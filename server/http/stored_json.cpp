/*
 * Runs the JSON parser with its memory hooks tied to the caller's charge.
 */
#include "http/stored_json.h"

#include "http/json_text.h"

namespace merivane::server {

json read_stored_json(std::string_view text, MemoryCharge& charge) {
  JsonBounds bounds;
  bounds.hold = [&charge](size_t bytes) { return charge.take(bytes); };
  bounds.give = [&charge](size_t bytes) { charge.give(bytes); };
  JsonRefusal refusal = JsonRefusal::None;
  json value = parse_json(text, bounds, &refusal);
  // Other refusals do not throw, so callers must check for a discarded value.
  if (refusal == JsonRefusal::NoRoom) throw busy();
  return value;
}

}  // namespace merivane::server
