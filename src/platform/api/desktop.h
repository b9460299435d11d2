// The desktop-window operations that pinning and the pin hover watch need, with the meaning of
// the Windows calls they stand for (find the desktop host window, read and write a window's
// style word and owner, z-order, foreground, cursor position). The X11 backend realises the
// desktop host as a _NET_WM_WINDOW_TYPE_DESKTOP window, the owner as WM_TRANSIENT_FOR and the
// style as the Motif hints' function word.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/api/types.h"

namespace plat {

// The style bit "the window has a minimise box".
inline constexpr std::intptr_t kStyleMinimizeBox = 0x20000;

// SetWindowPos flags: keep size and place, do not activate, recompute the frame.
inline constexpr unsigned kPosNoSize = 0x1;
inline constexpr unsigned kPosNoMove = 0x2;
inline constexpr unsigned kPosNoActivate = 0x10;
inline constexpr unsigned kPosFrameChanged = 0x20;
inline constexpr unsigned kPosKeepPlaceRefreshFrame =
    kPosNoSize | kPosNoMove | kPosNoActivate | kPosFrameChanged;  // 0x33

enum class ZPlace { Bottom, Top };

class DesktopWindowing {
 public:
  virtual ~DesktopWindowing() = default;

  // The desktop host window, or a null handle; last_error() then tells why.
  virtual NativeWindow find_desktop_host() = 0;
  // The calling thread's last error code, read right after a failed call (0 = none).
  virtual std::uint32_t last_error() = 0;
  // The system's message for an HRESULT-style code, or nothing when it has none.
  virtual std::optional<std::string> system_message(std::uint32_t hresult) = 0;

  virtual std::intptr_t get_style(NativeWindow w) = 0;
  virtual void set_style(NativeWindow w, std::intptr_t style) = 0;
  virtual NativeWindow get_owner(NativeWindow w) = 0;
  virtual void set_owner(NativeWindow w, NativeWindow owner) = 0;
  // Moves the window to the bottom or top of the z-order; false when the system refused.
  virtual bool set_window_pos(NativeWindow w, ZPlace place, unsigned flags) = 0;
  virtual bool set_foreground(NativeWindow w) = 0;

  // Safe to call from any thread (the hover watch polls from its own).
  virtual std::optional<Point> cursor_pos() = 0;
  virtual std::optional<Point> screen_to_client(NativeWindow w, Point screen) = 0;
};

// A desktop with no host window and no cursor: what a backend without one offers.
class NoDesktop : public DesktopWindowing {
 public:
  NativeWindow find_desktop_host() override { return {}; }
  std::uint32_t last_error() override { return 0; }
  std::optional<std::string> system_message(std::uint32_t) override { return std::nullopt; }
  std::intptr_t get_style(NativeWindow) override { return 0; }
  void set_style(NativeWindow, std::intptr_t) override {}
  NativeWindow get_owner(NativeWindow) override { return {}; }
  void set_owner(NativeWindow, NativeWindow) override {}
  bool set_window_pos(NativeWindow, ZPlace, unsigned) override { return false; }
  bool set_foreground(NativeWindow) override { return false; }
  std::optional<Point> cursor_pos() override { return std::nullopt; }
  std::optional<Point> screen_to_client(NativeWindow, Point) override { return std::nullopt; }
};

}  // namespace plat
