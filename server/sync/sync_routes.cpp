#include "app.h"
#include "sync/pull.h"
#include "sync/records.h"

namespace merivane::server {

void register_sync_routes(Api& api, App& app) {
  api.route(Method::Post, "/sync/push", Access::Bearer, [&app](Call& call) {
    json body = call.take_body();
    return push_records(app, call.session(), std::move(body), call.memory());
  });
  api.route(Method::Post, "/sync/pull", Access::Bearer, [&app](Call& call) {
    return pull_records(app, call.session(), call.body());
  });
}

}  // namespace merivane::server
