// The query of a request target ("/search?q=%E4%BC%9A&limit=5"), read by the server's own code:
// one pass over the target, which the request line bounds (ConnectionLimits::max_request_line),
// and nothing kept beside the value asked for.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace merivane::server {

// The value of the first parameter named `key`, percent escapes and '+' decoded (an escape that
// is not two hex digits is kept as it is); nullopt when the query has no such parameter. A
// parameter without '=' has an empty value.
std::optional<std::string> query_value(std::string_view target, std::string_view key);

}  // namespace merivane::server
