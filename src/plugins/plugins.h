// The shell's plug-ins as the page reaches them ("plugin:<name>|<command>"), written against
// the platform layer only, so the same code runs on every backend.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "permissions.h"
#include "platform/api/app.h"
#include "platform/api/invoke.h"
#include "platform/api/plugin.h"

namespace merivane::plugins {

// The plug-ins start-up adds, in its own order.
std::unique_ptr<plat::Plugin> make_http_plugin();
std::unique_ptr<plat::Plugin> make_notification_plugin();
std::unique_ptr<plat::Plugin> make_opener_plugin(plat::OpenerOptions options);
std::unique_ptr<plat::Plugin> make_dialog_plugin();
std::unique_ptr<plat::Plugin> make_fs_plugin();

// The shell's built-in modules: event, window, and the modules the page is granted but never
// uses (image, menu, path, resources, tray, webview), which know no command. The application
// module comes with the layer.
std::vector<std::unique_ptr<plat::Plugin>> make_core_plugins();

}  // namespace merivane::plugins
