/*
 * Binds the abstract start-up sequence to GTK: a table of factories is filled with the shell's own
 * plug-ins, then passed with the process and the context functions to run_app_with. The sequence
 * itself knows only the table, so another backend needs only another table.
 */
#include "run_app.h"

#include "platform/gtk/backend.h"

#include "platform/core/plugins.h"
#include "plugins/plugins.h"

namespace merivane::shell {

plat::Backend desktop_backend(plat::Process& process) {
  namespace plugins = merivane::plugins;
  plat::Backend backend;
  // The factory keeps a reference to process, so process must outlive every copy of the returned
  // backend.
  backend.create_app_builder = [&process] {
    return plat::gtk::create_app_builder(process, &plugins::make_core_plugins);
  };
  backend.init_http_plugin = &plugins::make_http_plugin;
  backend.init_notification_plugin = &plugins::make_notification_plugin;
  backend.init_opener_plugin = &plugins::make_opener_plugin;
  backend.init_dialog_plugin = &plugins::make_dialog_plugin;
  backend.init_fs_plugin = &plugins::make_fs_plugin;
  // The shortcut plug-in starts empty: nothing is registered until a shortcut is registered
  // with its own handler.
  backend.init_global_shortcut_plugin =
      [](plat::GlobalShortcutOptions) -> std::unique_ptr<plat::Plugin> {
    return std::make_unique<plat::core::NamedPlugin>("global-shortcut");
  };
  return backend;
}

void run_app() {
  plat::Process& process = plat::system_process();
  // StartupParts stores only pointers to this local, which stays alive because run_app_with never
  // returns.
  const plat::Backend backend = desktop_backend(process);
  StartupParts parts;
  parts.backend = &backend;
  parts.process = &process;
  parts.page_assets = &config::embedded_page_assets;
  parts.build_context = &config::build_app_context;
  run_app_with(parts);
}

}  // namespace merivane::shell
