// The quick-add hot key: one system-wide combination out of four, bringing the main window
// forward and telling the page "quick-add".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/api/app.h"
#include "platform/api/shortcuts.h"

namespace merivane::shell {

inline constexpr std::string_view kDefaultQuickAddHotkey = "alt+shift+c";
inline constexpr std::string_view kDefaultHotkeyFailedPrefix = "默认全局热键注册失败：";
inline constexpr std::string_view kUnsupportedHotkeyPrefix = "不支持的热键候选：";
inline constexpr std::string_view kUnregisterFailedPrefix = "注销旧热键失败：";
inline constexpr std::string_view kRegisterFailedPrefix = "注册热键失败（可能被其它应用占用）：";

// The combination of a candidate ("ctrl+shift+c", ...), matched byte for byte.
std::optional<plat::Shortcut> quick_add_candidate(std::string_view candidate);

plat::Status register_quick_add_hotkey(plat::App& app, const std::string& candidate);

void on_quick_add_shortcut(plat::App& app, const plat::Shortcut& shortcut, plat::KeyState state);

}  // namespace merivane::shell
