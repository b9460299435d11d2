#include "http/library_request.h"

#include <algorithm>

#include "http/memory_account.h"

namespace merivane::server {

std::string library_head(const RequestHead& h) { return h.method + " / HTTP/1.1\r\n\r\n"; }

void fill_request(const RequestHead& h, httplib::Request& req) {
  req.version = h.http10 ? "HTTP/1.0" : "HTTP/1.1";
  req.target = h.target;
  req.path = h.path;
  req.params.clear();
  size_t query = h.target.find('?');
  // Bounded by the request line (ConnectionLimits::max_request_line).
  if (query != std::string::npos) {
    httplib::detail::parse_query_text(h.target.substr(query + 1), req.params);
  }
}

size_t request_memory(const RequestHead& h) {
  // The reading: its list of fields and every string too long to sit in its own object.
  size_t own = allocated_size(h.fields.capacity() * sizeof(h.fields[0])) + heap_size(h.method) +
               heap_size(h.target) + heap_size(h.path);
  for (const auto& [name, value] : h.fields) own += heap_size(name) + heap_size(value);
  // The library's copy: the target, the path and the query's parameters (at most the target
  // again, and a tree node for every parameter).
  constexpr size_t kNode = 4 * sizeof(void*) + sizeof(httplib::Params::value_type);
  size_t params = 0;
  size_t query = h.target.find('?');
  if (query != std::string::npos) {
    params = 1 + static_cast<size_t>(std::count(h.target.begin() + query, h.target.end(), '&'));
  }
  size_t copy = 3 * allocated_size(h.target.size() + 1) + params * allocated_size(kNode);
  return own + copy;
}

}  // namespace merivane::server
