// The setup hook: runs once on the loop thread after the window "main" exists.
#pragma once

#include "platform/api/app.h"

namespace merivane::shell {

// Always reports success: what fails inside is reported on standard error and left behind.
plat::Status setup_app(plat::App& app);

}  // namespace merivane::shell
