// The desktop backend: GTK 3, WebKitGTK 4.1 and X11.
#pragma once

#include "platform/api/builder.h"
#include "platform/api/process.h"

#include <functional>
#include <memory>
#include <vector>

namespace plat::gtk {

// The shell's core modules (event, window, ...), registered before the program's plug-ins.
using BuiltinPlugins = std::function<std::vector<std::unique_ptr<Plugin>>()>;

std::unique_ptr<AppBuilder> create_app_builder(Process& process, BuiltinPlugins builtins);

// The scheme and host the page is served from. Stored page data (localStorage, IndexedDB) is
// bound to this origin: never change it.
inline constexpr const char* kPageScheme = "merivane";
inline constexpr const char* kPageOrigin = "merivane://localhost";

}  // namespace plat::gtk
