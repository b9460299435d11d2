// The program's entry: calls run_app and nothing else.
#pragma once

namespace merivane::shell {

void app_main();

}  // namespace merivane::shell
