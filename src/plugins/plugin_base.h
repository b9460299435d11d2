// A plug-in as a table of command handlers.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "permissions.h"
#include "platform/api/app.h"
#include "platform/api/plugin.h"

namespace merivane::plugins {

using Handler = std::function<void(plat::App&, plat::Invocation&, const config::CommandScope*)>;

class TablePlugin : public plat::Plugin {
 public:
  TablePlugin(std::string name, std::map<std::string, Handler, std::less<>> handlers)
      : name_(std::move(name)), handlers_(std::move(handlers)) {}

  std::string_view name() const override { return name_; }
  plat::Status init(plat::App&) override { return plat::ok(); }
  bool invoke(plat::App& app, std::string_view command, plat::Invocation& inv,
              const config::CommandScope* scope) override {
    const auto it = handlers_.find(command);
    if (it == handlers_.end()) return false;
    it->second(app, inv, scope);
    return true;
  }

 private:
  std::string name_;
  std::map<std::string, Handler, std::less<>> handlers_;
};

// Answer helpers: every handler answers exactly once.
inline void resolve(plat::Invocation& inv, const plat::Json& value) {
  if (inv.reply) inv.reply->resolve(value);
}
inline void reject(plat::Invocation& inv, std::string text) {
  if (inv.reply) inv.reply->reject(std::move(text));
}
inline void answer(plat::Invocation& inv, const plat::Status& status) {
  if (status) {
    reject(inv, *status);
  } else {
    resolve(inv, nullptr);
  }
}

// A non-negative integer argument, however the JSON reader holds it.
inline std::optional<std::uint64_t> as_u64(const plat::Json* v) {
  if (!v) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(v->get<std::int64_t>());
  }
  return std::nullopt;
}

// A named argument, looked up at the top level and inside "options" (the page's bindings wrap
// some arguments that way).
inline const plat::Json* find_arg(const plat::Invocation& inv, std::string_view key) {
  if (!inv.args.is_object()) return nullptr;
  const std::string k(key);
  if (auto it = inv.args.find(k); it != inv.args.end()) return &*it;
  if (auto opts = inv.args.find("options"); opts != inv.args.end() && opts->is_object()) {
    if (auto it = opts->find(k); it != opts->end()) return &*it;
  }
  return nullptr;
}

}  // namespace merivane::plugins
