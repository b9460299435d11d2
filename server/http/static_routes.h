// The built page at "/", served from the web root (static_routes.cpp).
#pragma once

#include <string>

#include "http/api.h"

namespace merivane::server {

// Serves the built page at "/" (with the single-page fallback); call after every API route.
void register_static_routes(Api& api, const std::string& web_root);

}  // namespace merivane::server
