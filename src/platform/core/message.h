// The bridge's wire format. Page to native: a JSON text
//   {"cmd": "...", "args": {...}} or {"cmd": "...", "raw": "<base64>", "headers": {...}}
// Native to page: {"ok": true, "value": ...} or {"ok": false, "error": "..."}.
#pragma once

#include "platform/api/invoke.h"

#include <string>
#include <string_view>

namespace plat::core {

// Fills command, args, raw and headers of `inv`; an error text for a malformed message.
Status parse_ipc_message(std::string_view text, Invocation& inv);

std::string reply_ok(const Json& value);
std::string reply_error(std::string_view text);

std::optional<Bytes> base64_decode(std::string_view text);
std::string base64_encode(const std::uint8_t* data, std::size_t size);

}  // namespace plat::core
