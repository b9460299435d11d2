#include "app.h"
#include "sync/pull.h"
#include "sync/records.h"

namespace merivane::server {

void register_sync_routes(Api& api, App& app) {
  // Records of up to 256 KiB each (a larger one is left out of the reply), as many as the
  // connection's body limit holds (16 MiB): 500 records of 256 KiB would not fit, so the page
  // splits its pushes by size as well as by count.
  api.route(Method::Post, "/sync/push", Access::Bearer, Api::kMaxBody, [&app](Call& call) {
    json body = call.take_body();
    return push_records(app, call.session(), std::move(body), call.memory());
  });
  api.route(Method::Post, "/sync/pull", Access::Bearer, kSmallBody, [&app](Call& call) {
    return pull_records(app, call.memory(), call.session(), call.body());
  });
}

}  // namespace merivane::server
