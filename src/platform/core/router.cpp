#include "platform/core/router.h"

namespace plat::core {

std::string command_not_found(std::string_view command) {
  return "command " + std::string(command) + " not found";
}

std::string unsupported_command(std::string_view command) {
  return "command " + std::string(command) + " is unsupported on this host";
}

Router::Router(const merivane::config::PagePermissions& permissions, InvokeHandler handler)
    : authority_(merivane::config::create_permission_authority(permissions)),
      handler_(std::move(handler)) {}

void Router::set_plugins(const std::vector<Plugin*>& plugins) { plugins_ = plugins; }

void Router::route(App& app, Invocation&& inv) {
  std::shared_ptr<Reply> reply = inv.reply;
  if (!merivane::config::is_plugin_command_key(inv.command)) {
    const std::string command = inv.command;
    if (!handler_ || !handler_(app, std::move(inv))) {
      if (reply) reply->reject(command_not_found(command));
    }
    return;
  }

  const std::string key = inv.command;
  const std::string window_label = inv.window ? inv.window->label() : std::string();
  auto decision = authority_.check(key, {window_label, inv.webview_label, inv.local_page});
  if (auto* refused = std::get_if<merivane::config::Refused>(&decision)) {
    if (reply) reply->reject(refused->error);
    return;
  }
  const auto* scope = std::get<merivane::config::Admitted>(decision).scope;

  // "plugin:<module>|<command>"
  const auto bar = key.find('|');
  const std::string_view module = std::string_view(key).substr(7, bar - 7);
  const std::string_view command = std::string_view(key).substr(bar + 1);
  Plugin* target = nullptr;
  for (Plugin* p : plugins_) {
    if (p->name() == module) target = p;  // the last one of the name wins
  }
  if (!target || !target->invoke(app, command, inv, scope)) {
    if (reply) reply->reject(unsupported_command(key));
  }
}

}  // namespace plat::core
