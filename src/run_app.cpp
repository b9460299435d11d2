/*
 * Drives start-up from the parts it is given: the builder collects plug-ins and hooks, a second
 * thread produces the application context, and the builder then consumes that context and runs.
 * The thread is joined before the context is used, so the two never touch it at once.
 */
#include "run_app.h"

#include "commands.h"
#include "setup_app.h"

#include <cstdlib>
#include <optional>

namespace merivane::shell {

void run_app_with(const StartupParts& parts) {
  const plat::Backend& backend = *parts.backend;
  plat::Process& process = *parts.process;

  auto builder = backend.create_app_builder();
  builder->add_plugin(backend.init_http_plugin());
  builder->add_plugin(backend.init_notification_plugin());
  builder->add_plugin(backend.init_opener_plugin(plat::OpenerOptions{.take_over_page_links = true}));
  builder->add_plugin(backend.init_dialog_plugin());
  builder->add_plugin(backend.init_fs_plugin());
  builder->set_invoke_handler(&dispatch_app_command);
  builder->set_setup_hook(&setup_app);
  builder->add_plugin(backend.init_global_shortcut_plugin(plat::GlobalShortcutOptions{}));

  // The table is moved into the thread and the context moved back; the main thread only waits.
  config::PageAssetTable table = parts.page_assets();
  std::optional<config::AppContext> context;
  // The lambda holds context and parts by reference, which is sound only because the join comes
  // before either goes out of scope.
  auto thread = process.spawn_thread(
      plat::ThreadSpec{std::string(kContextThreadName), kContextThreadStack},
      [&context, &parts, table]() mutable { context.emplace(parts.build_context(std::move(table))); });
  if (!thread) {
    process.fatal("main", "unable to create thread with 8MiB stack: " + thread.error());
  }
  // Joining is not enough: context must also hold a value, since it is dereferenced below.
  if (!process.join_thread(thread.value()) || !context) {
    process.write_stderr_line(kContextFailedLine);
    process.exit_process(101);
  }

  plat::Status failed = builder->build_and_run(std::move(*context));
  if (failed) process.fatal("main", std::string(kRunFailedText) + ": " + *failed);
  process.exit_process(0);
  std::abort();  // exit_process does not return
}

}  // namespace merivane::shell
