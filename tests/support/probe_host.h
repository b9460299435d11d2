// A test host: the program's real start-up on the desktop (GTK) backend, with a probe script in
// the page that reports back through a command of its own. The program's own plug-ins, setup hook
// and command handler stay in place; the probe only adds to them.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "run_app.h"

namespace test_support {

struct Probe {
  // Evaluated in the main window every time its page has loaded.
  std::string script;
  // The command the script reports through; the program's own handler never sees it.
  std::string report_command;
  // Handles one report; it must settle `inv.reply`.
  std::function<void(plat::App&, plat::Invocation&)> on_report;
  // When set, wraps each of the program's plug-ins as it is added.
  std::function<std::unique_ptr<plat::Plugin>(std::unique_ptr<plat::Plugin>)> wrap_plugin;
  // When set, runs in the setup hook once the main window exists, before the program's own hook.
  std::function<void()> on_window;
};

// `script` with its first `placeholder` replaced by `value`.
std::string fill_in(std::string script, const std::string& placeholder, const std::string& value);

// Runs the program with `probe` in place; ends the process, as the program does.
[[noreturn]] void run_probe_host(Probe probe);

}  // namespace test_support
