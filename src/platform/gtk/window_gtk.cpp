/*
 * Builds the GTK window with its WebKit view, and carries messages between the page, the app's
 * router and the window's event handlers. build creates the widgets and connects the static signal
 * handlers, which get the window object as their data pointer. A page message becomes an
 * Invocation with a ScriptReply, goes to the router, and is answered on the loop thread. Once the
 * window is destroyed its widget pointers are null, and the operations that need them report it as
 * gone.
 */
#include "platform/gtk/window_gtk.h"

#include "platform/core/events.h"
#include "platform/core/message.h"
#include "platform/core/router.h"
#include "platform/gtk/app_gtk.h"
#include "platform/gtk/backend.h"
#include "platform/gtk/gpu_gtk.h"

// clang-format off
#include <gdk/gdkx.h>
// Xlib's macros would shadow the layer's names.
#undef Status
#undef None
#undef Bool
// clang-format on

#include <atomic>

namespace plat::gtk {
namespace {

// Answers the page's promise. The answer is always a JSON text {ok, value} / {ok:false, error},
// returned on the loop thread whatever thread answers. The answer is made in the JavaScript
// context the message came in, held until then: strings of a context of our own (another VM)
// handed over to WebKit crashed the host when WebKit later tore its message context down.
class ScriptReply : public Reply {
 public:
  // WebKit lends both objects for the length of the signal handler; the references taken here let
  // the answer come later. send gives them back.
  ScriptReply(DesktopApp& app, WebKitScriptMessageReply* reply, JSCContext* context)
      : app_(app), reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  // Dropping the last owner without an answer rejects the promise, so the page does not wait
  // forever.
  ~ScriptReply() override {
    if (!answered_.exchange(true)) send(core::reply_error("the command ended without an answer"));
  }
  // exchange returns the previous value, so the first of resolve, reject and the destructor wins
  // and later ones do nothing. That also keeps send from running twice, which would release the
  // references twice.
  void resolve(const Json& value) override {
    if (!answered_.exchange(true)) send(core::reply_ok(value));
  }
  void reject(std::string text) override {
    if (!answered_.exchange(true)) send(core::reply_error(text));
  }

 private:
  // The closure takes copies of the pointers and not this: when the destructor answers from
  // another thread, the object is gone before the posted closure runs.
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

}  // namespace

DesktopWindow::DesktopWindow(DesktopApp& app, const config::WindowConfig& config)
    : app_(app), config_(config), label_(config.label) {}

// Runs once the object is owned by a shared_ptr, as later handlers call shared_from_this. Signals
// are connected before the load starts, so its events find their handlers, and the window is shown
// last.
void DesktopWindow::build() {
  const auto& c = config_;
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(window_);
  gtk_window_set_title(win, c.title.c_str());
  gtk_window_set_default_size(win, static_cast<int>(c.width), static_cast<int>(c.height));
  GdkGeometry geometry{};
  int hints = 0;
  // One limit alone still needs a value for the other side, so a neutral one fills in: a minimum
  // width of 400 gives 400 by 0, a maximum width of 800 gives 800 by 32767.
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
  // Transparency needs an alpha visual, a window GTK does not paint, and the clear view background
  // set further down. The visual has to be chosen before the window is realised. Without a
  // compositing-capable visual the default one stays.
  if (c.transparent) {
    GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_));
    if (visual) gtk_widget_set_visual(window_, visual);
    gtk_widget_set_app_paintable(window_, TRUE);
  }
  if (auto icon = app_.default_window_icon()) {
    GBytes* pixels = g_bytes_new(icon->rgba.data(), icon->rgba.size());
    // The last argument is the length of a row in bytes, four per pixel: 128 for an icon 32 wide.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8,
                                                  static_cast<int>(icon->width),
                                                  static_cast<int>(icon->height),
                                                  static_cast<int>(icon->width * 4));
    gtk_window_set_icon(win, pixbuf);
    g_object_unref(pixbuf);
    g_bytes_unref(pixels);
  }

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  // The name registered here must equal the detail after "::" in the signal below, or messages
  // reach no handler. The null world is the page's own script world, where the bridge script runs
  // too.
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "ipc", nullptr);
  g_signal_connect(ucm, "script-message-with-reply-received::ipc", G_CALLBACK(&DesktopWindow::on_ipc),
                   this);
  // Injected at document start, the bridge exists before the page's own scripts run. Subframes do
  // not get it.
  const std::string bridge = core::bridge_script(label_);
  WebKitUserScript* script = webkit_user_script_new(
      bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);

  // Reminder sounds must play without a user gesture.
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  // Context, content manager and policies can be given to a web view at construction but not
  // afterwards, hence g_object_new with properties. The view keeps its own references, so the
  // local ones are dropped next.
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
  // Without a GPU, accelerated compositing runs its GL on the CPU (Mesa's llvmpipe): every frame
  // is painted into layers and then composited again in software, and the page's frames take
  // several times as long as when WebKit paints the page straight into the window. Painted so,
  // WebKit draws no `backdrop-filter` (the narrow layout's bottom bar, behind 90 % white), and the
  // page, which then answers no to `(-webkit-transform-3d)`, leaves its blur beneath the dialogs out.
  if (!has_gpu_render_node())
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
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

  // An address without a scheme is taken as a path on the page origin: "settings" and "//settings"
  // both become the origin plus "/settings", and an empty one becomes the origin plus "/".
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
    // Realising creates the underlying GDK window without showing it, so native_handle and the
    // cursor operations work on a window that starts hidden.
    gtk_widget_realize(window_);
  }
}

// Iterates over a copy, because a handler may call on_event and so reallocate the list during the
// loop.
void DesktopWindow::fire(WindowEvent& e) {
  auto handlers = handlers_;
  for (auto& h : handlers) h(e);
}

// TRUE keeps the window open. FALSE lets GTK go on to destroy it, which leads to on_destroy.
gboolean DesktopWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<DesktopWindow*>(self);
  WindowEvent e;
  e.kind = WindowEvent::Kind::CloseRequested;
  w->fire(e);
  return e.close_prevented() ? TRUE : FALSE;
}

// The local shared pointer keeps the object alive to the end, whatever references the handlers or
// the app drop. The widget pointers are cleared before the event is fired, so a handler that calls
// back into the window gets the gone error and not a dying widget.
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

// The stored fullscreen state is what is_fullscreen answers with. FALSE lets GTK's other handlers
// see the event as well.
gboolean DesktopWindow::on_window_state(GtkWidget*, GdkEventWindowState* e, gpointer self) {
  auto* w = static_cast<DesktopWindow*>(self);
  w->fullscreen_ = (e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  w->maximized_ = (e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  return FALSE;
}

// WebKit also ends a failed load with this event, so PageLoaded means that loading is over, not
// that it succeeded.
void DesktopWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent e, gpointer self) {
  if (e != WEBKIT_LOAD_FINISHED) return;
  auto* w = static_cast<DesktopWindow*>(self);
  WindowEvent ev;
  ev.kind = WindowEvent::Kind::PageLoaded;
  w->fire(ev);
}

// FALSE leaves ordinary navigation to WebKit. A new-window request is ignored in the view in
// either case: a mailto: link is passed to the opener first when link takeover is on, a file: link
// is simply dropped.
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

// TRUE tells WebKit that the message is handled and its reply may come later, so each path returns
// it. The reply object is made first: even when there is no router, destroying the invocation
// answers the page with an error.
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
  // A Status that tests true holds an error text; the empty one means success.
  if (parsed) {
    inv.reply->reject(*parsed);
    return TRUE;
  }
  // The shared reference keeps this object alive for as long as the command holds its invocation,
  // even if the window is closed meanwhile.
  inv.window = w->shared_from_this();
  inv.webview_label = w->label_;
  // A command counts as coming from our own page only while the view shows our origin.
  const std::string uri = w->webview_uri();
  inv.local_page = merivane::config::is_local_page_uri(uri);
  if (w->app_.router) w->app_.router->route(w->app_, std::move(inv));
  return TRUE;
}

// Touches GTK directly and so belongs on the loop thread; send takes care of that. The window is
// checked here because a posted operation may run after it was destroyed.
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
      // Window managers may refuse focus to a request without a current timestamp, so on X11 the
      // server is asked for its time.
      guint32 time = gw && GDK_IS_X11_WINDOW(gw) ? gdk_x11_get_server_time(gw) : GDK_CURRENT_TIME;
      gtk_window_present_with_time(win, time);
      break;
    }
    case WindowOp::IgnoreCursorEvents:
    case WindowOp::AcceptCursorEvents: {
      GdkWindow* gw = gtk_widget_get_window(window_);
      if (!gw) return error("window " + label_ + " is not realised");
      // An empty input region makes clicks fall through to whatever lies beneath while the window
      // stays visible; a null region gives the whole window its input back.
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

// From another thread ok means that the operation was queued, and an error in run_op is then lost.
// On the loop thread the caller gets the real result.
Status DesktopWindow::send(WindowOp op) {
  if (!app_.on_loop_thread()) {
    app_.post([self = shared_from_this(), op] { self->run_op(op); });
    return ok();
  }
  return run_op(op);
}

// The X window id exists from realisation on, so a live GTK window can still have none to give.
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

// Reports the last state event, so right after set_fullscreen it still gives the old value until
// the window manager has acted.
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

// Hands the move to the window manager, starting from the pointer's present position on the
// screen. The 1 is the left button, which should be down when this is called.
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

// Empty once the view is gone or while it has no address, so callers need no null check.
std::string DesktopWindow::webview_uri() {
  if (!view_) return {};
  const char* uri = webkit_web_view_get_uri(view_);
  return uri ? uri : "";
}

App* DesktopWindow::app_handle() { return &app_; }

// The posted closure copies the script, as the caller's string may be gone by the time it runs. No
// callback is given to WebKit, so the script's result and its exceptions are dropped, and ok means
// handed over, not run.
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

}  // namespace plat::gtk
