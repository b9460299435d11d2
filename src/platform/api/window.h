// A top-level window with its web view, as the program and the plug-ins see it.
#pragma once

#include "platform/api/types.h"

#include <functional>
#include <memory>
#include <string>

namespace plat {

class App;

// Operations sent with send(): carried out at once on the loop thread, posted to the loop in
// FIFO order from any other thread (then send() answers success once posted).
enum class WindowOp {
  Unminimize,
  Show,
  Hide,
  SetFocus,
  IgnoreCursorEvents,  // click-through on
  AcceptCursorEvents,  // click-through off
};

struct WindowEvent {
  // PageLoaded: the web view finished loading a page (the layer's own notice; other
  // handlers treat it like Other).
  enum class Kind { CloseRequested, Destroyed, PageLoaded, Other };
  Kind kind = Kind::Other;

  // Only meaningful inside a CloseRequested event: keeps the window open.
  void prevent_close() { prevented_ = true; }
  bool close_prevented() const { return prevented_; }

 private:
  bool prevented_ = false;
};

using WindowEventHandler = std::function<void(WindowEvent&)>;

// Handles are shared: clone_window == copying the shared_ptr. A handle outliving its window
// answers every operation with an error.
class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;

  virtual Status send(WindowOp op) = 0;
  virtual Outcome<NativeWindow> native_handle() = 0;

  // Installs a handler that sees every later event of the window on the loop thread.
  // Several handlers may be installed; they run in installation order.
  virtual void on_event(WindowEventHandler handler) = 0;

  // Page-facing operations behind the window plug-in commands.
  virtual Status request_close() = 0;  // raises CloseRequested like the frame's close button
  virtual Status minimize() = 0;
  virtual Status toggle_maximize() = 0;
  virtual Outcome<bool> is_maximized() = 0;
  virtual Outcome<bool> is_fullscreen() = 0;
  virtual Status set_fullscreen(bool on) = 0;
  virtual Status start_dragging() = 0;
  virtual Outcome<bool> is_visible() = 0;
  virtual Outcome<std::string> title() = 0;

  // The web view's current address, e.g. "merivane://localhost/index.html".
  virtual std::string webview_uri() = 0;
  // Runs a script in the web view's top frame (the result is not waited for).
  virtual Status evaluate_script(const std::string& js) = 0;

  // The application the window belongs to (null for a detached stand-in).
  virtual App* app_handle() { return nullptr; }
};

}  // namespace plat
