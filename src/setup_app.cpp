/*
 * Wires the main window's events, then builds the tray and registers the default shortcut; a
 * failure in one step does not stop the next.
 */
#include "setup_app.h"

#include "hotkey.h"
#include "main_window_events.h"
#include "tray.h"

namespace merivane::shell {

plat::Status setup_app(plat::App& app) {
  if (auto window = app.get_webview_window("main")) {
    window->on_event(
        [hooked = window](plat::WindowEvent& event) { on_main_window_event(hooked, event); });
  }
  // A Status that tests true holds the error text.
  if (auto st = build_main_tray(app))
    app.process().write_stderr_line(std::string(kTrayFailedPrefix) + *st);
  if (auto st = register_quick_add_hotkey(app, std::string(kDefaultQuickAddHotkey)))
    app.process().write_stderr_line(std::string(kDefaultHotkeyFailedPrefix) + *st);
  return plat::ok();
}

}  // namespace merivane::shell
