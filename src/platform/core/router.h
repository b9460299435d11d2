// Routes a page invocation: plug-in commands pass the permission check and go to their plug-in,
// every other name goes to the program's command handler. Backend-neutral.
#pragma once

#include "permissions.h"
#include "platform/api/builder.h"
#include "platform/api/plugin.h"

#include <memory>
#include <string>
#include <vector>

namespace plat::core {

class Router {
 public:
  Router(const merivane::config::PagePermissions& permissions, InvokeHandler handler);

  // Plug-ins in registration order; a later one of the same name replaces an earlier one.
  void set_plugins(const std::vector<Plugin*>& plugins);

  // Answers the invocation through its reply, in every case.
  void route(App& app, Invocation&& inv);

 private:
  merivane::config::PermissionAuthority authority_;
  InvokeHandler handler_;
  std::vector<Plugin*> plugins_;
};

// The error texts of the layer itself.
std::string command_not_found(std::string_view command);
std::string unsupported_command(std::string_view command);

}  // namespace plat::core
