// Plug-ins of the layer itself: the application module and a stand-in for plug-ins that are
// present but answer no command.
#pragma once

#include "platform/api/app.h"
#include "platform/api/plugin.h"

#include <memory>
#include <string>

namespace plat::core {

// "plugin:app|name", "version", "identifier": the package identity.
class AppModulePlugin : public Plugin {
 public:
  std::string_view name() const override { return "app"; }
  Status init(App&) override { return ok(); }
  bool invoke(App& app, std::string_view command, Invocation& inv,
              const merivane::config::CommandScope*) override;
};

// A plug-in that initialises and knows no command.
class NamedPlugin : public Plugin {
 public:
  explicit NamedPlugin(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  Status init(App&) override { return ok(); }
  bool invoke(App&, std::string_view, Invocation&, const merivane::config::CommandScope*) override {
    return false;
  }

 private:
  std::string name_;
};

}  // namespace plat::core
