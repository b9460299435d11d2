// Any bytes as a request body: either a 400/415 refusal or a JSON object that writes out and
// reads back the same, and that is what the JSON library's own reader makes of the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "http/api.h"

using namespace merivane::server;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string raw(reinterpret_cast<const char*>(data), size);
  MemoryAccount memory;
  try {
    json body = parse_body(raw, "application/json; charset=utf-8", memory);
    if (!body.is_object()) std::abort();
    std::string text = body.dump(-1, ' ', false, json::error_handler_t::replace);
    // A blank body reads as an empty object without being parsed.
    const bool blank = raw.find_first_not_of(" \t\r\n") == std::string::npos;
    json reference = json::parse(raw, nullptr, false);
    if (!blank && (reference.is_discarded() ||
                   reference.dump(-1, ' ', false, json::error_handler_t::replace) != text))
      std::abort();
    json again = parse_body(text, "application/json", memory);
    if (again.dump(-1, ' ', false, json::error_handler_t::replace) != text) std::abort();
    for (const auto& [key, value] : body.items()) (void)as_int64(value);
  } catch (const ApiError& e) {
    if (e.status != 400 && e.status != 415) std::abort();
  }
  return 0;
}
