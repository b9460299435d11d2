// Pinning the main window to the desktop: owned by the desktop host window, without a minimise
// box, at the bottom of the z-order and click-through everywhere but over the page's pin button.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/api/app.h"
#include "platform/api/desktop.h"
#include "platform/api/window.h"
#include "window_state.h"

namespace merivane::shell {

inline constexpr std::string_view kMissingPinButtonText = "缺少钉选按钮坐标";
inline constexpr std::string_view kOwnerNotTakenText = "无法关联到 Windows 桌面窗口";
// The lookup of the desktop host failed without a system error code.
inline constexpr std::string_view kNoDesktopHostText = "未找到 Windows 桌面宿主窗口";
inline constexpr std::string_view kNoAppText = "窗口不属于正在运行的应用";

// The failure text of a desktop-host lookup: "<message> (0x8007XXXX)", the code alone when the
// system has no message, and kNoDesktopHostText when the system reported no error at all.
std::string format_system_error(std::uint32_t code, plat::DesktopWindowing& desktop);

// Pins (with the pin button's rectangle) or unpins the window; nothing or the error text.
plat::Status pin_to_desktop(const std::shared_ptr<plat::Window>& window, bool pinned,
                            const std::optional<BtnRect>& btn);

}  // namespace merivane::shell
