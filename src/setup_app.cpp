#include "setup_app.h"

namespace merivane::shell {

plat::Status setup_app(plat::App&) { return plat::ok(); }

}  // namespace merivane::shell
