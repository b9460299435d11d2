// The tray icon "main-tray" with its three-item menu, and bringing the main window forward.
#pragma once

#include <string_view>

#include "platform/api/app.h"
#include "platform/api/tray.h"

namespace merivane::shell {

inline constexpr std::string_view kTrayFailedPrefix = "托盘初始化失败：";

// Builds the tray icon and its menu; the shell's error text of the first step that failed.
plat::Status build_main_tray(plat::App& app);

void on_tray_icon_event(plat::App& app, const plat::TrayEvent& event);
void on_tray_menu_event(plat::App& app, std::string_view item_id);

// Un-minimises, shows and focuses the window "main", each step whatever the one before gave.
void show_main_window(plat::App& app);

}  // namespace merivane::shell
