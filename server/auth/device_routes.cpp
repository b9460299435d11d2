// The user's devices: list, revoke another one, rename this one.
#include "app.h"
#include "auth/accounts.h"
#include "util/text.h"

namespace merivane::server {

void register_device_routes(Api& api, App& app) {
  api.route(Method::Get, "/devices", Access::Bearer, [&app](Call& call) {
    json list = app.store.read([&](Db& r) {
      json out = json::array();
      Query q(r,
              "SELECT id, device_name, device_type, last_active_at, revoked FROM devices "
              "WHERE user_id = ?1 ORDER BY last_active_at DESC, created_at DESC");
      q.bind(1, call.session().user_id);
      while (q.step()) {
        json d = json::object();
        d["id"] = q.text(0);
        d["device_name"] = q.text(1);
        d["device_type"] = q.text(2);
        d["last_active_at"] = q.i64(3);
        d["revoked"] = q.i64(4) != 0;
        out.push_back(std::move(d));
      }
      return out;
    });
    Reply r;
    r.data["devices"] = std::move(list);
    return r;
  });

  api.route(Method::Delete, "/devices/([^/]+)", Access::Bearer, [&app](Call& call) {
    std::string id = call.param(1);
    const Session& s = call.session();
    if (id == s.device_id) throw bad_request("不能下线当前正在使用的设备，请使用退出登录");
    app.store.write([&](Db& w) {
      require_live_session(w, s);
      Query q(w, "SELECT 1 FROM devices WHERE id = ?1 AND user_id = ?2");
      q.bind(1, id).bind(2, s.user_id);
      if (!q.step()) throw not_found("设备不存在");
      Query(w, "UPDATE devices SET revoked = 1 WHERE id = ?1").bind(1, id).run();
      Query(w, "DELETE FROM tokens WHERE device_id = ?1").bind(1, id).run();
    });
    return Reply::message("设备已下线");
  });

  api.route(Method::Put, "/devices/me", Access::Bearer, kSmallBody, [&app](Call& call) {
    const json& body = call.body();
    auto it = body.find("device_name");
    if (it == body.end() || !it->is_string()) throw bad_request("请输入设备名");
    std::string name = trim(it->get<std::string>());
    if (name.empty()) throw bad_request("请输入设备名");
    if (!valid_utf8(name) || utf8_length(name) > 32) throw bad_request("设备名最多 32 字");
    app.store.write([&](Db& w) {
      require_live_session(w, call.session());
      Query(w, "UPDATE devices SET device_name = ?2 WHERE id = ?1")
          .bind(1, call.session().device_id)
          .bind(2, name)
          .run();
    });
    Reply r;
    r.data["device_name"] = name;
    return r;
  });
}

}  // namespace merivane::server
