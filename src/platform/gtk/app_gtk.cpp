#include "platform/gtk/app_gtk.h"

#include "platform/gtk/backend.h"

namespace plat::gtk {

Status DesktopApp::start_web_context() {
  const std::string& id = context_.identity.identifier;
  // Persistent storage: localStorage and IndexedDB survive restarts on the page origin.
  gchar* data_dir = g_build_filename(g_get_user_data_dir(), id.c_str(), nullptr);
  gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), id.c_str(), nullptr);
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
  g_free(data_dir);
  g_free(cache_dir);
  web_context_ = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  if (!web_context_) return error("cannot create the web context");
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  // A secure origin, so that secure-context page APIs (crypto.randomUUID, ...) are there.
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
  webkit_web_context_register_uri_scheme(web_context_, kPageScheme, &DesktopApp::serve_page_file,
                                         this, nullptr);
  return ok();
}

void DesktopApp::create_windows() {
  for (const auto& w : context_.windows) {
    if (!w.create) continue;
    auto win = std::make_shared<DesktopWindow>(*this, w);
    windows_[w.label] = win;
    win->build();
  }
}

GtkWindow* DesktopApp::gtk_window_of(std::string_view label) {
  auto it = windows_.find(std::string(label));
  return it == windows_.end() ? nullptr : it->second->gtk_window();
}

Status DesktopApp::show_notification(const Notification& note) {
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!bus) {
    std::string text = err ? err->message : "no session bus";
    if (err) g_error_free(err);
    return error("通知服务不可用：" + text);
  }
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  GVariant* result = g_dbus_connection_call_sync(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications", "Notify",
      g_variant_new("(susssasa{sv}i)", identity_.name.c_str(), 0u, "", note.title.c_str(),
                    note.body.c_str(), &actions, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &err);
  g_object_unref(bus);
  if (!result) {
    std::string text = err ? err->message : "no answer";
    if (err) g_error_free(err);
    return error("通知服务不可用：" + text);
  }
  g_variant_unref(result);
  return ok();
}

}  // namespace plat::gtk
