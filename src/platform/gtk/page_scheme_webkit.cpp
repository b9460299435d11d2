/*
 * Answers the web view's page requests from the asset table in memory. A request under the page
 * origin is looked up by path, then falls back to the page shell; HTML gets its content policy
 * completed before the body stream and headers are built. A request outside the origin ends in a
 * not-found error.
 */
#include "platform/gtk/app_gtk.h"

#include "csp.h"
#include "platform/gtk/backend.h"

#include <libsoup/soup.h>

namespace plat::gtk {

void DesktopApp::serve_page_file(WebKitURISchemeRequest* request, gpointer self) {
  auto* app = static_cast<DesktopApp*>(self);
  const auto& table = app->context_.assets;
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const std::string_view u = uri ? uri : "";
  const std::string_view origin = kPageOrigin;
  const bool ours = u.starts_with(origin) && (u.size() == origin.size() || u[origin.size()] == '/');
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::string key = config::asset_key_for_path(path ? path : "");
  std::optional<std::vector<std::uint8_t>> bytes;
  if (ours) bytes = config::find_asset(table, key);
  if (!bytes && ours) {
    // Routes of the page are no files: a reload on one gets the page shell.
    key = "/index.html";
    bytes = config::find_asset(table, key);
  }
  if (!bytes) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  std::string csp;
  if (key.ends_with(".html") && !app->context_.security.csp.empty()) {
    // The key is "/index.html" after a fallback, so hashes and content type fit the shell, not the
    // requested route. The returned page text replaces the bytes, hence the size is taken
    // afterwards.
    auto done = config::complete_policy(app->context_.security.csp,
                                        std::string(bytes->begin(), bytes->end()),
                                        config::policy_hashes(table, key));
    bytes->assign(done.page_text.begin(), done.page_text.end());
    csp = std::move(done.header);
  }
  const std::string type(config::content_type_for_key(key));
  const gsize size = bytes->size();
  // g_bytes_new copies the data, so WebKit can go on reading the stream after the local vector is
  // gone.
  GBytes* body = g_bytes_new(bytes->data(), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  // fetch() sees only what is in the header map, so the type goes there too.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Content-Length", std::to_string(size).c_str());
  if (!csp.empty()) soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

}  // namespace plat::gtk
