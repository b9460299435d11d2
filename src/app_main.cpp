/*
 * Hands control to run_app and returns when that call returns.
 */
#include "app_main.h"

#include "run_app.h"

namespace merivane::shell {

void app_main() { run_app(); }

}  // namespace merivane::shell
