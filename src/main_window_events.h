// What closing and destroying the main window do: a pinned window cannot be closed, an unpinned
// one hides to the tray unless close-to-quit is on, and destruction ends every pin.
#pragma once

#include <memory>

#include "platform/api/window.h"

namespace merivane::shell {

void on_main_window_event(const std::shared_ptr<plat::Window>& window, plat::WindowEvent& event);

}  // namespace merivane::shell
