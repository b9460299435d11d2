// Start-up: assembles the application shell, builds the application context on a thread of its
// own and runs the event loop on the main thread, which the process never leaves.
#pragma once

#include "app_context.h"
#include "platform/api/backend.h"
#include "platform/api/process.h"

#include <cstddef>
#include <functional>
#include <string_view>

namespace merivane::shell {

inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;
inline constexpr std::string_view kContextThreadName = "context-build";

// Written after the context thread's own report when the context build fails.
inline constexpr std::string_view kContextFailedLine =
    "merivane-shell: the generated application context failed while it was being created";
// Prefix of the fatal error when the application cannot be built.
inline constexpr std::string_view kRunFailedText = "error while running merivane-shell application";

struct StartupParts {
  const plat::Backend* backend = nullptr;
  plat::Process* process = nullptr;
  std::function<config::PageAssetTable()> page_assets;
  std::function<config::AppContext(config::PageAssetTable)> build_context;
};

// The start-up sequence with its parts given; ends the process in every case.
[[noreturn]] void run_app_with(const StartupParts& parts);

// The desktop backend (GTK) with the shell's plug-ins.
plat::Backend desktop_backend(plat::Process& process);

// The start-up sequence on the desktop backend.
[[noreturn]] void run_app();

}  // namespace merivane::shell
