/*
 * Ties a window to the desktop host and undoes it. pin_to_desktop resolves the native handle and
 * the application, then hands over to pin or unpin. The two share the saved owner and style and
 * the pinned mark: pin saves what unpin takes back, and a successful pin ends by starting the
 * hover watch.
 */
#include "pin.h"

#include <cstdio>

#include "hover_watch.h"

namespace merivane::shell {

std::string format_system_error(std::uint32_t code, plat::DesktopWindowing& desktop) {
  // "Not found" carries no error code here; a success message would read as a success.
  if (code == 0) return std::string(kNoDesktopHostText);
  // Keeps the low 16 bits under the Win32 HRESULT prefix: code 5 becomes 0x80070005.
  const std::uint32_t hresult = 0x80070000u | (code & 0xFFFFu);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", hresult);
  std::optional<std::string> message = desktop.system_message(hresult);
  if (message) {
    // A message of nothing but whitespace ends up empty here, so the bare code is returned.
    while (!message->empty() &&
           std::string_view("\t\n\v\f\r ").find(message->back()) != std::string_view::npos)
      message->pop_back();
  }
  if (!message || message->empty()) return hex;
  return *message + " (" + hex + ")";
}

namespace {

plat::Status pin(plat::App& app, const std::shared_ptr<plat::Window>& window,
                 plat::NativeWindow hwnd, const std::optional<BtnRect>& btn) {
  if (!btn) return plat::error(std::string(kMissingPinButtonText));
  pin_button_rect.store(PinRect::from(*btn));
  // From here on click-through is on, so later failures must leave through fail, which turns it
  // off again.
  if (auto st = window->send(plat::WindowOp::IgnoreCursorEvents)) return st;

  plat::DesktopWindowing& desktop = app.desktop();
  auto fail = [&](std::string text) {
    (void)window->send(plat::WindowOp::AcceptCursorEvents);
    return plat::error(std::move(text));
  };
  const plat::NativeWindow host = desktop.find_desktop_host();
  if (!host) {
    // Read before any other desktop call, which could replace the thread's last error.
    const std::uint32_t code = desktop.last_error();
    return fail(format_system_error(code, desktop));
  }
  const std::intptr_t style = desktop.get_style(hwnd);
  const plat::NativeWindow owner = desktop.get_owner(hwnd);
  desktop.set_style(hwnd, style & ~plat::kStyleMinimizeBox);
  desktop.set_owner(hwnd, host);
  // set_owner reports nothing, so reading the owner back is how a refusal shows; the style is then
  // put back.
  if (desktop.get_owner(hwnd) != host) {
    desktop.set_style(hwnd, style);
    return fail(std::string(kOwnerNotTakenText));
  }
  // A pin while pinned read the pinned owner and style; unpinning must give back what the
  // window had before the first pin, so that state stays.
  if (!saved_window_state.read()) saved_window_state.store(SavedWindowState{owner, style});
  (void)desktop.set_window_pos(hwnd, plat::ZPlace::Bottom, plat::kPosKeepPlaceRefreshFrame);

  // Reached only once the owner was taken, so a failed pin starts no watch.
  const std::uint64_t generation = mark_pinned();
  start_pin_hover_watch(app, HoverStart{window, generation, hwnd});
  return plat::ok();
}

plat::Status unpin(plat::App& app, const std::shared_ptr<plat::Window>& window,
                   plat::NativeWindow hwnd) {
  mark_unpinned();
  (void)window->send(plat::WindowOp::AcceptCursorEvents);
  plat::DesktopWindowing& desktop = app.desktop();
  // With nothing saved, owner, style and z-order stay as they are, but the window still comes to
  // the foreground.
  if (auto saved = saved_window_state.take()) {
    desktop.set_owner(hwnd, saved->owner);
    desktop.set_style(hwnd, saved->style);
    (void)desktop.set_window_pos(hwnd, plat::ZPlace::Top, plat::kPosKeepPlaceRefreshFrame);
  }
  (void)desktop.set_foreground(hwnd);
  return plat::ok();
}

}  // namespace

plat::Status pin_to_desktop(const std::shared_ptr<plat::Window>& window, bool pinned,
                            const std::optional<BtnRect>& btn) {
  auto handle = window->native_handle();
  if (!handle) return plat::error(handle.error());
  plat::App* app = window->app_handle();
  if (!app) return plat::error(std::string(kNoAppText));
  return pinned ? pin(*app, window, handle.value(), btn) : unpin(*app, window, handle.value());
}

}  // namespace merivane::shell
