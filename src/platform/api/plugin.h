// A plug-in of the application shell: initialised in order when the application is built, and
// answering the page commands "plugin:<name>|<command>" that pass the permission check.
#pragma once

#include "platform/api/invoke.h"
#include "platform/api/types.h"

#include <memory>
#include <string_view>

namespace merivane::config {
struct CommandScope;
}

namespace plat {

class App;

class Plugin {
 public:
  virtual ~Plugin() = default;

  // The name under which the shell registers the plug-in ("http", "notification", ...). A later
  // plug-in of the same name replaces an earlier one.
  virtual std::string_view name() const = 0;

  // Called once on the loop thread when the application is built; an error ends the build.
  virtual Status init(App& app) = 0;

  // Answers `command` (the part after "|") through inv.reply and returns true, or returns false
  // without touching the reply when the plug-in has no such command. `scope` is the admitting
  // grant's scope, when it has one.
  virtual bool invoke(App& app, std::string_view command, Invocation& inv,
                      const merivane::config::CommandScope* scope) = 0;
};

struct OpenerOptions {
  // Links that would open a new window with an http:, https:, mailto: or tel: URL go to the
  // system's opener instead of the web view.
  bool take_over_page_links = true;
};

struct GlobalShortcutOptions {
  // No application-wide handler and no shortcuts: nothing is registered until a shortcut is
  // registered with its own handler.
};

}  // namespace plat
