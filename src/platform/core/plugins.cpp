#include "platform/core/plugins.h"

namespace plat::core {

bool AppModulePlugin::invoke(App& app, std::string_view command, Invocation& inv,
                             const merivane::config::CommandScope*) {
  const auto& id = app.package();
  if (command == "name") {
    inv.reply->resolve(id.name);
  } else if (command == "version") {
    inv.reply->resolve(id.version);
  } else if (command == "identifier") {
    inv.reply->resolve(id.identifier);
  } else if (command == "shell_version") {
    inv.reply->resolve("merivane-shell " + id.version);
  } else {
    return false;
  }
  return true;
}

}  // namespace plat::core
