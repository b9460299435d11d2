// The backend's window: a GTK window holding the WebKit view that shows the page, with the
// page's bridge to the native commands.
#pragma once

#include "app_context.h"
#include "platform/api/window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

namespace plat::gtk {

namespace config = merivane::config;

class DesktopApp;

// Create it through std::make_shared. shared_from_this() needs an owning shared_ptr and throws
// std::bad_weak_ptr without one, so it can't be used in the constructor either.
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

  // A null window_ stands for "no window", which is also the state before build() has made the
  // widgets. gtk_window() returns null then, so callers must check it before passing it on to GTK.
  bool alive() const { return window_ != nullptr; }
  GtkWindow* gtk_window() const { return window_ ? GTK_WINDOW(window_) : nullptr; }

 private:
  // GTK signals call plain C functions, so these handlers are static. Those that need the object
  // get it back from the untyped self pointer, which must still point to a live DesktopWindow
  // whenever a signal fires.
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* e, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent e, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* d,
                                   WebKitPolicyDecisionType type, gpointer self);
  // The user data is unnamed here and in on_permission, so neither handler can reach the window's
  // state.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* r, gpointer);
  static gboolean on_ipc(WebKitUserContentManager*, JSCValue* value,
                         WebKitScriptMessageReply* reply, gpointer self);

  // The error names the label, which lives in the object and not in the widget, so it can still be
  // read once window_ is null.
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

}  // namespace plat::gtk
