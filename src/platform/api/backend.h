// A backend of the platform layer: what start-up needs to assemble the application.
#pragma once

#include "platform/api/builder.h"
#include "platform/api/plugin.h"
#include "platform/api/process.h"

#include <functional>
#include <memory>

namespace plat {

struct Backend {
  std::function<std::unique_ptr<AppBuilder>()> create_app_builder;
  std::function<std::unique_ptr<Plugin>()> init_http_plugin;
  std::function<std::unique_ptr<Plugin>()> init_notification_plugin;
  std::function<std::unique_ptr<Plugin>(OpenerOptions)> init_opener_plugin;
  std::function<std::unique_ptr<Plugin>()> init_dialog_plugin;
  std::function<std::unique_ptr<Plugin>()> init_fs_plugin;
  std::function<std::unique_ptr<Plugin>(GlobalShortcutOptions)> init_global_shortcut_plugin;
};

}  // namespace plat
