// The backend's application: the loop and its queue, the web context, the windows, events to the
// page, notifications, and the desktop, hot keys and tray of window_behaviours.h.
#pragma once

#include "app_context.h"
#include "platform/api/app.h"
#include "platform/core/events.h"
#include "platform/gtk/window_behaviours.h"
#include "platform/gtk/window_gtk.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace plat::core {
class Router;
}  // namespace plat::core

namespace plat::gtk {

class DesktopApp : public App {
 public:
  DesktopApp(Process& process, config::AppContext context)
      : process_(process),
        context_(std::move(context)),
        identity_{context_.identity.product_name, context_.identity.version,
                  context_.identity.identifier},
        loop_thread_(std::this_thread::get_id()),
        desktop_(create_x11_desktop()),
        shortcuts_(create_x11_shortcuts(*this)),
        tray_(create_gtk_tray(*this)) {}

  // App
  std::shared_ptr<Window> get_webview_window(std::string_view label) override {
    auto it = windows_.find(std::string(label));
    if (it == windows_.end() || !it->second->alive()) return nullptr;
    return it->second;
  }
  Status emit_event(std::string_view event, const Json& payload) override {
    return deliver(event, payload, {});
  }
  Status emit_event_to(std::string_view target, std::string_view event,
                       const Json& payload) override {
    return deliver(event, payload, target);
  }
  std::uint64_t listen(std::string_view webview_label, std::string_view event,
                       std::uint64_t handler_id) override {
    return events_.listen(webview_label, event, handler_id);
  }
  void unlisten(std::string_view event, std::uint64_t event_id) override {
    events_.unlisten(event, event_id);
  }
  void request_exit(int code) override {
    if (!on_loop_thread()) {
      post([this, code] { request_exit(code); });
      return;
    }
    if (!exit_code_) exit_code_ = code;
    if (gtk_main_level() > 0) gtk_main_quit();
  }
  std::optional<RgbaImage> default_window_icon() override {
    const auto& icon = context_.default_window_icon;
    if (icon.rgba.empty()) return std::nullopt;
    return RgbaImage{icon.width, icon.height, Bytes(icon.rgba.begin(), icon.rgba.end())};
  }
  const PackageIdentity& package() const override { return identity_; }
  bool on_loop_thread() const override { return std::this_thread::get_id() == loop_thread_; }
  void post(std::function<void()> fn) override {
    std::lock_guard lock(queue_mutex_);
    queue_.push_back(std::move(fn));
    if (!drain_scheduled_) {
      drain_scheduled_ = true;
      g_idle_add_full(G_PRIORITY_DEFAULT, &DesktopApp::drain, this, nullptr);
    }
  }
  void spawn_async(std::function<void()> task) override { std::thread(std::move(task)).detach(); }
  void save_dialog(SaveDialogRequest request,
                   std::function<void(std::optional<std::string>)> done) override;
  Status show_notification(const Notification& note) override;
  Status open_url(std::string_view url) override {
    GError* err = nullptr;
    std::string u(url);
    if (!g_app_info_launch_default_for_uri(u.c_str(), nullptr, &err)) {
      std::string text = err ? err->message : "cannot open " + u;
      if (err) g_error_free(err);
      return error(text);
    }
    return ok();
  }
  Process& process() override { return process_; }
  Outcome<std::shared_ptr<MenuItem>> create_menu_item(const MenuItemSpec& spec) override {
    return tray_->create_menu_item(spec);
  }
  Outcome<std::shared_ptr<Menu>> create_menu(std::vector<std::shared_ptr<MenuItem>> items) override {
    return tray_->create_menu(std::move(items));
  }
  Outcome<std::shared_ptr<TrayIcon>> build_tray_icon(TraySpec spec) override {
    return tray_->build_tray_icon(std::move(spec));
  }
  GlobalShortcuts& global_shortcuts() override { return *shortcuts_; }
  DesktopWindowing& desktop() override { return *desktop_; }
  void add_exit_cleanup(std::function<void()> cleanup) override {
    cleanups_.push_back(std::move(cleanup));
  }
  void cleanup_before_exit() {
    auto cleanups = std::move(cleanups_);
    for (auto& c : cleanups) c();
  }
  GtkWindow* gtk_window_of(std::string_view label);

  // Layer internals
  const config::AppContext& context() const { return context_; }
  WebKitWebContext* web_context() const { return web_context_; }
  core::Router* router = nullptr;
  bool take_over_links = true;

  Status start_web_context();
  void create_windows();
  void window_destroyed(const std::string& label) {
    events_.forget_webview(label);
    for (auto& [l, w] : windows_)
      if (w->alive()) return;
    request_exit(0);  // the last window is gone
  }
  std::optional<int> exit_code() const { return exit_code_; }

 private:
  static gboolean drain(gpointer self) {
    auto* app = static_cast<DesktopApp*>(self);
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(app->queue_mutex_);
      batch.swap(app->queue_);
      app->drain_scheduled_ = false;
    }
    for (auto& fn : batch) fn();
    return G_SOURCE_REMOVE;
  }
  static void serve_page_file(WebKitURISchemeRequest* request, gpointer self);

  Status deliver(std::string_view event, const Json& payload, std::string_view only) {
    for (const auto& l : events_.listeners(event, only)) {
      auto w = get_webview_window(l.webview_label);
      if (!w) continue;
      if (auto st = w->evaluate_script(core::emit_script(event, payload, l))) return st;
    }
    return ok();
  }

  Process& process_;
  config::AppContext context_;
  PackageIdentity identity_;
  std::thread::id loop_thread_;
  std::map<std::string, std::shared_ptr<DesktopWindow>> windows_;
  core::EventRegistry events_;
  std::mutex queue_mutex_;
  std::deque<std::function<void()>> queue_;
  bool drain_scheduled_ = false;
  std::optional<int> exit_code_;
  WebKitWebContext* web_context_ = nullptr;
  std::vector<std::function<void()>> cleanups_;
  std::unique_ptr<DesktopWindowing> desktop_;
  std::unique_ptr<GlobalShortcuts> shortcuts_;
  std::unique_ptr<GtkTray> tray_;
};

}  // namespace plat::gtk
