// The running application (the "shell handle" the program and the plug-ins are given).
#pragma once

#include "platform/api/desktop.h"
#include "platform/api/process.h"
#include "platform/api/shortcuts.h"
#include "platform/api/tray.h"
#include "platform/api/types.h"
#include "platform/api/window.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace plat {

struct SaveDialogRequest {
  std::optional<std::string> default_path;  // the suggested file name
  std::optional<std::string> title;
};

struct Notification {
  std::string title;
  std::string body;
};

class App {
 public:
  virtual ~App() = default;

  virtual std::shared_ptr<Window> get_webview_window(std::string_view label) = 0;

  // Events to the page: calls window.__MERIVANE_INTERNALS__.__emit(event, payload, id) for each
  // listener registered with listen(). emit_event reaches every web view, emit_event_to only
  // the one labelled `target`.
  virtual Status emit_event(std::string_view event, const Json& payload) = 0;
  virtual Status emit_event_to(std::string_view target, std::string_view event,
                               const Json& payload) = 0;
  // Registers the page's listener `handler_id` of `event` in web view `webview_label`;
  // answers the event id that unlisten() takes.
  virtual std::uint64_t listen(std::string_view webview_label, std::string_view event,
                               std::uint64_t handler_id) = 0;
  virtual void unlisten(std::string_view event, std::uint64_t event_id) = 0;

  // Ends the loop after the current handler with `code`; never refused.
  virtual void request_exit(int code) = 0;

  virtual std::optional<RgbaImage> default_window_icon() = 0;
  virtual const PackageIdentity& package() const = 0;

  virtual bool on_loop_thread() const = 0;
  // Runs `fn` on the loop thread, FIFO with every other posted function.
  virtual void post(std::function<void()> fn) = 0;
  // Runs `task` on a worker thread; nothing waits for it.
  virtual void spawn_async(std::function<void()> task) = 0;

  // The native save dialog, shown without blocking the loop; `done` gets the chosen path or
  // nullopt when the user cancelled, on the loop thread.
  virtual void save_dialog(SaveDialogRequest request,
                           std::function<void(std::optional<std::string>)> done) = 0;
  // A system notification; an error when no notification service answers.
  virtual Status show_notification(const Notification& note) = 0;
  // Opens a URL with the system's default handler.
  virtual Status open_url(std::string_view url) = 0;

  virtual Process& process() = 0;

  // Registers work for the shell's exit clean-up (cleanup_before_exit), run on the loop thread
  // after the loop has ended and before the process exits, in registration order (the tray is
  // removed and the hot keys released there).
  virtual void add_exit_cleanup(std::function<void()> cleanup) { (void)cleanup; }

  // Tray icon and menu. A backend without a notification area answers errors.
  virtual Outcome<std::shared_ptr<MenuItem>> create_menu_item(const MenuItemSpec& spec) {
    (void)spec;
    return Outcome<std::shared_ptr<MenuItem>>::err("此环境没有通知区域");
  }
  virtual Outcome<std::shared_ptr<Menu>> create_menu(std::vector<std::shared_ptr<MenuItem>> items) {
    (void)items;
    return Outcome<std::shared_ptr<Menu>>::err("此环境没有通知区域");
  }
  virtual Outcome<std::shared_ptr<TrayIcon>> build_tray_icon(TraySpec spec) {
    (void)spec;
    return Outcome<std::shared_ptr<TrayIcon>>::err("此环境没有通知区域");
  }

  // The global-shortcut plug-in's table and its system registration.
  virtual GlobalShortcuts& global_shortcuts() {
    static NoGlobalShortcuts none;
    return none;
  }

  // The desktop-window operations of pinning.
  virtual DesktopWindowing& desktop() {
    static NoDesktop none;
    return none;
  }
};

}  // namespace plat
