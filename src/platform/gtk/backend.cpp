#include "platform/gtk/backend.h"

#include "app_context.h"
#include "csp.h"
#include "platform/core/events.h"
#include "platform/core/message.h"
#include "platform/core/plugins.h"
#include "platform/core/router.h"
#include "platform/gtk/window_behaviours.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>
// Xlib's macros would shadow the layer's names.
#undef Status
#undef None
#undef Bool

#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace plat::gtk {
namespace {

namespace config = merivane::config;

class DesktopApp;

// ---- Windows ----

class DesktopWindow : public Window, public std::enable_shared_from_this<DesktopWindow> {
 public:
  DesktopWindow(DesktopApp& app, const config::WindowConfig& config);
  ~DesktopWindow() override = default;

  void build();  // creates the widgets; on the loop thread

  const std::string& label() const override { return label_; }
  Status send(WindowOp op) override;
  Outcome<NativeWindow> native_handle() override;
  void on_event(WindowEventHandler handler) override;
  Status request_close() override;
  Status minimize() override;
  Status toggle_maximize() override;
  Outcome<bool> is_maximized() override;
  Outcome<bool> is_fullscreen() override;
  Status set_fullscreen(bool on) override;
  Status start_dragging() override;
  Outcome<bool> is_visible() override;
  Outcome<std::string> title() override;
  std::string webview_uri() override;
  Status evaluate_script(const std::string& js) override;
  App* app_handle() override;

  bool alive() const { return window_ != nullptr; }
  GtkWindow* gtk_window() const { return window_ ? GTK_WINDOW(window_) : nullptr; }

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* e, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent e, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* d,
                                   WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* r, gpointer);
  static gboolean on_ipc(WebKitUserContentManager*, JSCValue* value,
                         WebKitScriptMessageReply* reply, gpointer self);

  Status gone() const { return error("window " + label_ + " no longer exists"); }
  void fire(WindowEvent& e);
  Status run_op(WindowOp op);

  DesktopApp& app_;
  config::WindowConfig config_;
  std::string label_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::vector<WindowEventHandler> handlers_;
  bool fullscreen_ = false;
  bool maximized_ = false;
};

// ---- The application ----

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

// ---- Replies ----

// Answers the page's promise. The answer is always a JSON text {ok, value} / {ok:false, error},
// returned on the loop thread whatever thread answers. The answer is made in the JavaScript
// context the message came in, held until then: strings of a context of our own (another VM)
// handed over to WebKit crashed the host when WebKit later tore its message context down.
class ScriptReply : public Reply {
 public:
  ScriptReply(DesktopApp& app, WebKitScriptMessageReply* reply, JSCContext* context)
      : app_(app), reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~ScriptReply() override {
    if (!answered_.exchange(true)) send(core::reply_error("the command ended without an answer"));
  }
  void resolve(const Json& value) override {
    if (!answered_.exchange(true)) send(core::reply_ok(value));
  }
  void reject(std::string text) override {
    if (!answered_.exchange(true)) send(core::reply_error(text));
  }

 private:
  void send(std::string text) {
    WebKitScriptMessageReply* reply = reply_;
    JSCContext* context = context_;
    DesktopApp* app = &app_;
    auto answer = [reply, context, text = std::move(text)] {
      JSCValue* v = jsc_value_new_string(context, text.c_str());
      webkit_script_message_reply_return_value(reply, v);
      g_object_unref(v);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    };
    if (app->on_loop_thread())
      answer();
    else
      app->post(std::move(answer));
  }

  DesktopApp& app_;
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::atomic<bool> answered_{false};
};

// ---- DesktopApp ----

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
    auto done = config::complete_policy(app->context_.security.csp,
                                        std::string(bytes->begin(), bytes->end()),
                                        config::policy_hashes(table, key));
    bytes->assign(done.page_text.begin(), done.page_text.end());
    csp = std::move(done.header);
  }
  const std::string type(config::content_type_for_key(key));
  const gsize size = bytes->size();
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

void DesktopApp::create_windows() {
  for (const auto& w : context_.windows) {
    if (!w.create) continue;
    auto win = std::make_shared<DesktopWindow>(*this, w);
    windows_[w.label] = win;
    win->build();
  }
}

namespace {
struct DialogCall {
  std::function<void(std::optional<std::string>)> done;
};

void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* call = static_cast<DialogCall*>(data);
  std::optional<std::string> path;
  if (response == GTK_RESPONSE_ACCEPT) {
    gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (file) {
      path = file;
      g_free(file);
    }
  }
  auto done = std::move(call->done);
  delete call;
  g_object_unref(dialog);
  done(path);
}
}  // namespace

void DesktopApp::save_dialog(SaveDialogRequest request,
                             std::function<void(std::optional<std::string>)> done) {
  if (!on_loop_thread()) {
    post([this, request, done = std::move(done)]() mutable {
      save_dialog(std::move(request), std::move(done));
    });
    return;
  }
  // The main window is the parent for placement only: the dialog does not block the loop.
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      request.title ? request.title->c_str() : "保存文件", gtk_window_of("main"),
      GTK_FILE_CHOOSER_ACTION_SAVE, "保存", "取消");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (request.default_path && !request.default_path->empty()) {
    const std::string& p = *request.default_path;
    if (p.find('/') != std::string::npos) {
      gchar* dir = g_path_get_dirname(p.c_str());
      gchar* base = g_path_get_basename(p.c_str());
      gtk_file_chooser_set_current_folder(chooser, dir);
      gtk_file_chooser_set_current_name(chooser, base);
      g_free(dir);
      g_free(base);
    } else {
      gtk_file_chooser_set_current_name(chooser, p.c_str());
    }
  }
  auto* call = new DialogCall{std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), call);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), FALSE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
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

// ---- DesktopWindow ----

DesktopWindow::DesktopWindow(DesktopApp& app, const config::WindowConfig& config)
    : app_(app), config_(config), label_(config.label) {}

void DesktopWindow::build() {
  const auto& c = config_;
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(window_);
  gtk_window_set_title(win, c.title.c_str());
  gtk_window_set_default_size(win, static_cast<int>(c.width), static_cast<int>(c.height));
  GdkGeometry geometry{};
  int hints = 0;
  if (c.min_width || c.min_height) {
    geometry.min_width = static_cast<int>(c.min_width.value_or(0));
    geometry.min_height = static_cast<int>(c.min_height.value_or(0));
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (c.max_width || c.max_height) {
    geometry.max_width = static_cast<int>(c.max_width.value_or(G_MAXINT16));
    geometry.max_height = static_cast<int>(c.max_height.value_or(G_MAXINT16));
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints) gtk_window_set_geometry_hints(win, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  gtk_window_set_decorated(win, c.decorations);
  gtk_window_set_resizable(win, c.resizable);
  gtk_window_set_deletable(win, c.closable);
  gtk_window_set_skip_taskbar_hint(win, c.skip_taskbar);
  gtk_window_set_keep_above(win, c.always_on_top);
  gtk_window_set_keep_below(win, c.always_on_bottom);
  gtk_window_set_accept_focus(win, c.focusable);
  if (c.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  if (c.transparent) {
    GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_));
    if (visual) gtk_widget_set_visual(window_, visual);
    gtk_widget_set_app_paintable(window_, TRUE);
  }
  if (auto icon = app_.default_window_icon()) {
    GBytes* pixels = g_bytes_new(icon->rgba.data(), icon->rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8,
                                                  static_cast<int>(icon->width),
                                                  static_cast<int>(icon->height),
                                                  static_cast<int>(icon->width * 4));
    gtk_window_set_icon(win, pixbuf);
    g_object_unref(pixbuf);
    g_bytes_unref(pixels);
  }

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "ipc", nullptr);
  g_signal_connect(ucm, "script-message-with-reply-received::ipc", G_CALLBACK(&DesktopWindow::on_ipc),
                   this);
  const std::string bridge = core::bridge_script(label_);
  WebKitUserScript* script = webkit_user_script_new(
      bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);

  // Reminder sounds must play without a user gesture.
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app_.web_context(),
                                       "user-content-manager", ucm, "website-policies", policies,
                                       nullptr));
  g_object_unref(policies);
  g_object_unref(ucm);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_javascript(settings, !c.javascript_disabled);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
#ifdef MERIVANE_DEVTOOLS
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#else
  webkit_settings_set_enable_developer_extras(settings, FALSE);
#endif
  if (c.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  g_signal_connect(window_, "delete-event", G_CALLBACK(&DesktopWindow::on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&DesktopWindow::on_destroy), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(&DesktopWindow::on_window_state), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&DesktopWindow::on_load_changed), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&DesktopWindow::on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(&DesktopWindow::on_create), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(&DesktopWindow::on_permission), this);

  std::string url = c.url;
  if (url.find("://") == std::string::npos) {
    while (!url.empty() && url.front() == '/') url.erase(0, 1);
    url = std::string(kPageOrigin) + "/" + url;
  }
  webkit_web_view_load_uri(view_, url.c_str());

  if (c.maximized) gtk_window_maximize(win);
  if (c.fullscreen) gtk_window_fullscreen(win);
  if (c.visible) {
    gtk_widget_show_all(window_);
    if (c.focus) gtk_window_present(win);
  } else {
    gtk_widget_realize(window_);
  }
}

void DesktopWindow::fire(WindowEvent& e) {
  auto handlers = handlers_;
  for (auto& h : handlers) h(e);
}

gboolean DesktopWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<DesktopWindow*>(self);
  WindowEvent e;
  e.kind = WindowEvent::Kind::CloseRequested;
  w->fire(e);
  return e.close_prevented() ? TRUE : FALSE;
}

void DesktopWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<DesktopWindow*>(self);
  auto keep = w->shared_from_this();
  w->window_ = nullptr;
  w->view_ = nullptr;
  WindowEvent e;
  e.kind = WindowEvent::Kind::Destroyed;
  w->fire(e);
  w->app_.window_destroyed(w->label_);
}

gboolean DesktopWindow::on_window_state(GtkWidget*, GdkEventWindowState* e, gpointer self) {
  auto* w = static_cast<DesktopWindow*>(self);
  w->fullscreen_ = (e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  w->maximized_ = (e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  return FALSE;
}

void DesktopWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent e, gpointer self) {
  if (e != WEBKIT_LOAD_FINISHED) return;
  auto* w = static_cast<DesktopWindow*>(self);
  WindowEvent ev;
  ev.kind = WindowEvent::Kind::PageLoaded;
  w->fire(ev);
}

gboolean DesktopWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* d,
                                         WebKitPolicyDecisionType type, gpointer self) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
  auto* w = static_cast<DesktopWindow*>(self);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  std::string_view u = uri ? uri : "";
  // Links that would open a new window go to the system's opener (web, mail and phone links).
  if (w->app_.take_over_links &&
      (u.starts_with("http:") || u.starts_with("https:") || u.starts_with("mailto:") ||
       u.starts_with("tel:"))) {
    w->app_.open_url(u);
  }
  webkit_policy_decision_ignore(d);
  return TRUE;
}

GtkWidget* DesktopWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // the program has exactly one window
}

gboolean DesktopWindow::on_permission(WebKitWebView*, WebKitPermissionRequest* r, gpointer) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(r)) {
    webkit_permission_request_allow(r);
  } else {
    // Geolocation has no position service here; the page falls back to its IP lookup.
    webkit_permission_request_deny(r);
  }
  return TRUE;
}

gboolean DesktopWindow::on_ipc(WebKitUserContentManager*, JSCValue* value,
                               WebKitScriptMessageReply* reply, gpointer self) {
  auto* w = static_cast<DesktopWindow*>(self);
  Invocation inv;
  inv.reply = std::make_shared<ScriptReply>(w->app_, reply, jsc_value_get_context(value));
  if (!jsc_value_is_string(value)) {
    inv.reply->reject("malformed bridge message");
    return TRUE;
  }
  gchar* text = jsc_value_to_string(value);
  Status parsed = core::parse_ipc_message(text ? text : "", inv);
  g_free(text);
  if (parsed) {
    inv.reply->reject(*parsed);
    return TRUE;
  }
  inv.window = w->shared_from_this();
  inv.webview_label = w->label_;
  // A command counts as coming from our own page only while the view shows our origin.
  const std::string uri = w->webview_uri();
  inv.local_page = merivane::config::is_local_page_uri(uri);
  if (w->app_.router) w->app_.router->route(w->app_, std::move(inv));
  return TRUE;
}

Status DesktopWindow::run_op(WindowOp op) {
  if (!window_) return gone();
  GtkWindow* win = GTK_WINDOW(window_);
  switch (op) {
    case WindowOp::Unminimize:
      gtk_window_deiconify(win);
      break;
    case WindowOp::Show:
      gtk_widget_show(window_);
      break;
    case WindowOp::Hide:
      gtk_widget_hide(window_);
      break;
    case WindowOp::SetFocus: {
      GdkWindow* gw = gtk_widget_get_window(window_);
      guint32 time = gw && GDK_IS_X11_WINDOW(gw) ? gdk_x11_get_server_time(gw) : GDK_CURRENT_TIME;
      gtk_window_present_with_time(win, time);
      break;
    }
    case WindowOp::IgnoreCursorEvents:
    case WindowOp::AcceptCursorEvents: {
      GdkWindow* gw = gtk_widget_get_window(window_);
      if (!gw) return error("window " + label_ + " is not realised");
      if (op == WindowOp::IgnoreCursorEvents) {
        cairo_region_t* empty = cairo_region_create();
        gdk_window_input_shape_combine_region(gw, empty, 0, 0);
        cairo_region_destroy(empty);
      } else {
        gdk_window_input_shape_combine_region(gw, nullptr, 0, 0);
      }
      break;
    }
  }
  return ok();
}

Status DesktopWindow::send(WindowOp op) {
  if (!app_.on_loop_thread()) {
    app_.post([self = shared_from_this(), op] { self->run_op(op); });
    return ok();
  }
  return run_op(op);
}

Outcome<NativeWindow> DesktopWindow::native_handle() {
  if (!window_) return Outcome<NativeWindow>::err(*gone());
  GdkWindow* gw = gtk_widget_get_window(window_);
  if (!gw) return Outcome<NativeWindow>::err("window " + label_ + " is not realised");
  if (!GDK_IS_X11_WINDOW(gw)) return Outcome<NativeWindow>::err("the display is not an X11 display");
  return Outcome<NativeWindow>::ok(NativeWindow{gdk_x11_window_get_xid(gw)});
}

void DesktopWindow::on_event(WindowEventHandler handler) { handlers_.push_back(std::move(handler)); }

Status DesktopWindow::request_close() {
  if (!window_) return gone();
  gtk_window_close(GTK_WINDOW(window_));  // delete-event, like the frame's close button
  return ok();
}

Status DesktopWindow::minimize() {
  if (!window_) return gone();
  gtk_window_iconify(GTK_WINDOW(window_));
  return ok();
}

Status DesktopWindow::toggle_maximize() {
  if (!window_) return gone();
  if (gtk_window_is_maximized(GTK_WINDOW(window_)))
    gtk_window_unmaximize(GTK_WINDOW(window_));
  else
    gtk_window_maximize(GTK_WINDOW(window_));
  return ok();
}

Outcome<bool> DesktopWindow::is_maximized() {
  if (!window_) return Outcome<bool>::err(*gone());
  return Outcome<bool>::ok(gtk_window_is_maximized(GTK_WINDOW(window_)));
}

Outcome<bool> DesktopWindow::is_fullscreen() {
  if (!window_) return Outcome<bool>::err(*gone());
  return Outcome<bool>::ok(fullscreen_);
}

Status DesktopWindow::set_fullscreen(bool on) {
  if (!window_) return gone();
  if (on)
    gtk_window_fullscreen(GTK_WINDOW(window_));
  else
    gtk_window_unfullscreen(GTK_WINDOW(window_));
  return ok();
}

Status DesktopWindow::start_dragging() {
  if (!window_) return gone();
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return error("no pointer device");
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, GDK_CURRENT_TIME);
  return ok();
}

Outcome<bool> DesktopWindow::is_visible() {
  if (!window_) return Outcome<bool>::err(*gone());
  return Outcome<bool>::ok(gtk_widget_get_visible(window_));
}

Outcome<std::string> DesktopWindow::title() {
  if (!window_) return Outcome<std::string>::err(*gone());
  const char* t = gtk_window_get_title(GTK_WINDOW(window_));
  return Outcome<std::string>::ok(t ? t : "");
}

std::string DesktopWindow::webview_uri() {
  if (!view_) return {};
  const char* uri = webkit_web_view_get_uri(view_);
  return uri ? uri : "";
}

App* DesktopWindow::app_handle() { return &app_; }

Status DesktopWindow::evaluate_script(const std::string& js) {
  if (!app_.on_loop_thread()) {
    app_.post([self = shared_from_this(), js] { self->evaluate_script(js); });
    return ok();
  }
  if (!view_) return gone();
  webkit_web_view_evaluate_javascript(view_, js.c_str(), static_cast<gssize>(js.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
  return ok();
}

// ---- The builder ----

class DesktopBuilder : public AppBuilder {
 public:
  DesktopBuilder(Process& process, BuiltinPlugins builtins)
      : process_(process), builtins_(std::move(builtins)) {}

  void add_plugin(std::unique_ptr<Plugin> plugin) override { plugins_.push_back(std::move(plugin)); }
  void set_invoke_handler(InvokeHandler handler) override { handler_ = std::move(handler); }
  void set_setup_hook(SetupHook hook) override { hook_ = std::move(hook); }

  Status build_and_run(config::AppContext context) override {
    if (!process_.on_main_thread())
      process_.fatal("<unnamed>", "the event loop must be created on the main thread");
    // Global hot keys, click-through and the desktop window need X11.
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) {
      const char* display = g_getenv("DISPLAY");
      return error(std::string("cannot open the X11 display ") + (display ? display : "(DISPLAY unset)"));
    }

    app_ = std::make_unique<DesktopApp>(process_, std::move(context));
    if (auto st = app_->start_web_context()) return st;

    std::vector<std::unique_ptr<Plugin>> all;
    all.push_back(std::make_unique<core::AppModulePlugin>());
    if (builtins_)
      for (auto& p : builtins_()) all.push_back(std::move(p));
    for (auto& p : plugins_) all.push_back(std::move(p));
    plugins_.clear();
    std::vector<Plugin*> order;
    for (auto& p : all) {
      if (auto st = p->init(*app_))
        return error("plugin " + std::string(p->name()) + " failed to initialise: " + *st);
      order.push_back(p.get());
    }
    router_ = std::make_unique<core::Router>(app_->context().permissions, handler_);
    router_->set_plugins(order);
    app_->router = router_.get();
    all_plugins_ = std::move(all);

    g_idle_add_full(G_PRIORITY_HIGH, &DesktopBuilder::on_ready, this, nullptr);
    gtk_main();

    // Clean up, then end without static destructors: detached threads may still run.
    app_->cleanup_before_exit();
    int code = app_->exit_code().value_or(0);
    std::fflush(stdout);
    std::fflush(stderr);
    process_.exit_process(code);
    std::abort();  // exit_process does not return
  }

 private:
  static gboolean on_ready(gpointer self) {
    auto* b = static_cast<DesktopBuilder*>(self);
    b->app_->create_windows();
    config::init_page_assets(b->app_->context().assets);
    if (b->hook_) {
      auto hook = std::move(b->hook_);
      b->hook_ = nullptr;
      if (auto st = hook(*b->app_)) b->process_.fatal("main", "the setup hook failed: " + *st);
    }
    return G_SOURCE_REMOVE;
  }

  Process& process_;
  BuiltinPlugins builtins_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::vector<std::unique_ptr<Plugin>> all_plugins_;
  InvokeHandler handler_;
  SetupHook hook_;
  std::unique_ptr<DesktopApp> app_;
  std::unique_ptr<core::Router> router_;
};

}  // namespace

std::unique_ptr<AppBuilder> create_app_builder(Process& process, BuiltinPlugins builtins) {
  return std::make_unique<DesktopBuilder>(process, std::move(builtins));
}

}  // namespace plat::gtk
