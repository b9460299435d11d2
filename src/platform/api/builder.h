// The application builder: plug-ins, command handler and setup hook, then build and run.
#pragma once

#include "platform/api/app.h"
#include "platform/api/invoke.h"
#include "platform/api/plugin.h"

#include <functional>
#include <memory>

namespace merivane::config {
struct AppContext;
}

namespace plat {

// Called for every invocation whose name is not of the form "plugin:<module>|<command>";
// answers whether it handled the command (an unhandled one is rejected by the layer).
using InvokeHandler = std::function<bool(App&, Invocation&&)>;

// Called once on the loop thread after the configured windows exist. An error is fatal.
using SetupHook = std::function<Status(App&)>;

class AppBuilder {
 public:
  virtual ~AppBuilder() = default;

  // Plug-ins are initialised in the order added, after the shell's built-in ones.
  virtual void add_plugin(std::unique_ptr<Plugin> plugin) = 0;
  virtual void set_invoke_handler(InvokeHandler handler) = 0;
  virtual void set_setup_hook(SetupHook hook) = 0;

  // Creates the loop on the calling thread (it must be the main thread: anything else is a
  // fatal error), initialises the plug-ins, runs the loop and ends the process inside it with
  // the requested exit code. Returns only with a build error.
  virtual Status build_and_run(merivane::config::AppContext context) = 0;
};

}  // namespace plat
