#include "app.h"
#include "sync/pull.h"
#include "sync/records.h"

namespace merivane::server {

void register_sync_routes(Api& api, App& app) {
  api.route(Method::Post, "/sync/push", Access::Bearer, [&app](Call& call) {
    json body = call.take_body();
    // The reply repeats the records stored, gathered once and then joined: its room is held
    // from the buffer budget before any record is written, so a push refused for it stores
    // nothing.
    call.hold(2 * call.req.body.size());
    return Reply::raw_json(push_records(app, call.session(), std::move(body)));
  });
  api.route(Method::Post, "/sync/pull", Access::Bearer, [&app](Call& call) {
    return pull_records(app, call.session(), call.body());
  });
}

}  // namespace merivane::server
