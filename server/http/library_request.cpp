#include "http/library_request.h"

#include "http/memory_account.h"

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
    req.ranges.clear();
  }
}

size_t request_memory(const RequestHead& h) {
  // The reading: its list of fields and every string too long to sit in its own object.
  size_t own = allocated_size(h.fields.capacity() * sizeof(h.fields[0])) + heap_size(h.method) +
               heap_size(h.target);
  // The library's copy: a tree node per field, the target, the decoded path and the query's
  // parameters (at most the target again, node for node).
  constexpr size_t kNode = 4 * sizeof(void*) + sizeof(httplib::Headers::value_type);
  size_t copy = 3 * (allocated_size(h.target.size() + 1) + allocated_size(kNode));
  for (const auto& [name, value] : h.fields) {
    own += heap_size(name) + heap_size(value);
    copy += allocated_size(kNode) + heap_size(name) + heap_size(value);
  }
  return own + copy;
}

}  // namespace merivane::server
