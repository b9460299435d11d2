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

// `text` with its percent escapes decoded (and '+' as a space where `plus_as_space`, as a query
// writes it); a '%' not followed by two hex digits stays as it is.
std::string percent_decoded(std::string_view text, bool plus_as_space);

}  // namespace merivane::server
