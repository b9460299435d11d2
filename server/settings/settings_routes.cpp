/*
 * Publishes the configured sync interval through a public GET route.
 */
#include "app.h"

namespace merivane::server {

void register_settings_routes(Api& api, App& app) {
  // The handler holds app by reference, so app must outlive it.
  api.route(Method::Get, "/settings/public", Access::Public, [&app](Call&) {
    Reply r;
    r.data["sync_interval_seconds"] = app.config.sync_interval_seconds;
    return r;
  });
}

}  // namespace merivane::server
