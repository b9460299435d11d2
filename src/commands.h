// The page's six native commands and how their arguments are read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/api/app.h"
#include "platform/api/invoke.h"
#include "window_state.h"

namespace merivane::shell {

enum class ArgKind { String, Boolean };

// The named argument `key` of `command`: the JSON value when it has the kind, otherwise an
// error text naming the key and the command.
plat::Outcome<plat::Json> get_command_arg(const plat::Invocation& inv, std::string_view command,
                                          std::string_view key, ArgKind kind);

// Decodes a BtnRect from an object {x, y, width, height} or an array of four integers.
plat::Outcome<BtnRect> deserialize_btn_rect(const plat::Json& value);

// The optional `btn` of pin_to_desktop: nothing when absent or null.
plat::Outcome<std::optional<BtnRect>> read_btn_rect_arg(const plat::Invocation& inv);

// Handles the six command names (true), answering through inv.reply; any other name is left
// unanswered (false) for the layer to reject.
bool dispatch_app_command(plat::App& app, plat::Invocation&& inv);

// The bodies the dispatcher runs; replaceable so that each can live with its own feature.
struct CommandBodies {
  std::function<plat::Status(const std::shared_ptr<plat::Window>&, bool,
                             const std::optional<BtnRect>&)>
      pin_to_desktop;
  std::function<plat::Status(plat::App&, const std::string&)> register_quick_add_hotkey;
  // Runs on a worker thread and answers through the reply it is given.
  std::function<void(std::shared_ptr<plat::Reply>)> ip_locate_direct;
};
CommandBodies& command_bodies();

}  // namespace merivane::shell
