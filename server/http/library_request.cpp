#include "http/library_request.h"

namespace merivane::server {

std::string library_head(const RequestHead& h) { return h.method + " / HTTP/1.1\r\n\r\n"; }

void fill_request(const RequestHead& h, httplib::Request& req) {
  req.version = h.http10 ? "HTTP/1.0" : "HTTP/1.1";
  req.target = h.target;
  size_t query = h.target.find('?');
  // Decoded the library's way, as its routes expect: a path with escapes, a query's parameters.
  req.path = httplib::detail::decode_url(h.target.substr(0, query), false);
  req.params.clear();
  if (query != std::string::npos) {
    httplib::detail::parse_query_text(h.target.substr(query + 1), req.params);
  }
  // The library's own entries (REMOTE_ADDR and the like) stay beside the client's fields.
  for (const auto& [name, value] : h.fields) req.headers.emplace(name, value);
  // The library appends the body as it reads it; grown by doubling, its copy would take up to
  // twice the body.
  req.body.reserve(h.content_length);
  req.ranges.clear();
  auto range = req.headers.find("Range");
  // A range that cannot be read is ignored and the whole content sent (RFC 9110 §14.2).
  if (range != req.headers.end() && !httplib::detail::parse_range_header(range->second, req.ranges)) {
    // The library appends the body as it reads it; grown by doubling, its copy would take up to
  // twice the body.
  req.body.reserve(h.content_length);
  req.ranges.clear();
  }
}

}  // namespace merivane::server
