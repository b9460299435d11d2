// System notifications. The page asks for permission first; the desktop has no per-app
// permission, so it is always granted. A send fails when no notification service answers, so
// the page can fall back to its own notice.
#include "plugin_base.h"
#include "plugins.h"

namespace merivane::plugins {

std::unique_ptr<plat::Plugin> make_notification_plugin() {
  std::map<std::string, Handler, std::less<>> h;
  h["is_permission_granted"] = [](plat::App&, plat::Invocation& inv, const config::CommandScope*) {
    resolve(inv, true);
  };
  h["request_permission"] = [](plat::App&, plat::Invocation& inv, const config::CommandScope*) {
    resolve(inv, "granted");
  };
  h["permission_state"] = [](plat::App&, plat::Invocation& inv, const config::CommandScope*) {
    resolve(inv, "granted");
  };
  h["notify"] = [](plat::App& app, plat::Invocation& inv, const config::CommandScope*) {
    plat::Notification note;
    if (const auto* t = find_arg(inv, "title"); t && t->is_string())
      note.title = t->get<std::string>();
    if (const auto* b = find_arg(inv, "body"); b && b->is_string())
      note.body = b->get<std::string>();
    if (note.title.empty() && note.body.empty()) return reject(inv, "通知缺少标题和内容");
    answer(inv, app.show_notification(note));
  };
  return std::make_unique<TablePlugin>("notification", std::move(h));
}

std::unique_ptr<plat::Plugin> make_opener_plugin(plat::OpenerOptions) {
  // No opener command is granted to the page; links are taken over by the web view itself.
  std::map<std::string, Handler, std::less<>> h;
  h["open_url"] = [](plat::App& app, plat::Invocation& inv, const config::CommandScope*) {
    const auto* url = find_arg(inv, "url");
    if (!url || !url->is_string()) return reject(inv, "缺少要打开的地址");
    const auto u = url->get<std::string>();
    for (const char* scheme : {"http://", "https://", "mailto:", "tel:"}) {
      if (u.rfind(scheme, 0) == 0) return answer(inv, app.open_url(u));
    }
    reject(inv, "不支持打开该地址：" + u);
  };
  return std::make_unique<TablePlugin>("opener", std::move(h));
}

}  // namespace merivane::plugins
