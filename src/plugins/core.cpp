// The shell's built-in modules that the page reaches: events, its own window and the app's
// identity. Everything else granted to the page answers "unsupported".
#include <memory>

#include "plugin_base.h"
#include "plugins.h"

namespace merivane::plugins {
namespace {

std::shared_ptr<plat::Window> target_window(plat::App& app, const plat::Invocation& inv) {
  if (const auto* label = find_arg(inv, "label"); label && label->is_string()) {
    if (!inv.window || label->get<std::string>() != inv.window->label()) {
      return app.get_webview_window(label->get<std::string>());
    }
  }
  return inv.window;
}

Handler window_status(plat::Status (plat::Window::*op)()) {
  return [op](plat::App& app, plat::Invocation& inv, const config::CommandScope*) {
    auto w = target_window(app, inv);
    if (!w) return reject(inv, "找不到窗口");
    answer(inv, ((*w).*op)());
  };
}

Handler window_bool(plat::Outcome<bool> (plat::Window::*op)()) {
  return [op](plat::App& app, plat::Invocation& inv, const config::CommandScope*) {
    auto w = target_window(app, inv);
    if (!w) return reject(inv, "找不到窗口");
    auto r = ((*w).*op)();
    if (!r) return reject(inv, r.error());
    resolve(inv, r.value());
  };
}

std::unique_ptr<plat::Plugin> event_plugin() {
  std::map<std::string, Handler, std::less<>> h;
  h["listen"] = [](plat::App& app, plat::Invocation& inv, const config::CommandScope*) {
    const auto* event = find_arg(inv, "event");
    const auto* handler = find_arg(inv, "handler");
    if (!event || !event->is_string()) return reject(inv, "缺少事件名称");
    const auto handler_id = as_u64(handler);
    if (!handler_id) return reject(inv, "缺少事件处理函数编号");
    resolve(inv, app.listen(inv.webview_label, event->get<std::string>(), *handler_id));
  };
  h["unlisten"] = [](plat::App& app, plat::Invocation& inv, const config::CommandScope*) {
    const auto* event = find_arg(inv, "event");
    const auto* id = find_arg(inv, "eventId");
    const auto event_id = as_u64(id);
    if (!event || !event->is_string() || !event_id) return reject(inv, "缺少事件名称或监听编号");
    app.unlisten(event->get<std::string>(), *event_id);
    resolve(inv, nullptr);
  };
  h["emit"] = [](plat::App& app, plat::Invocation& inv, const config::CommandScope*) {
    const auto* event = find_arg(inv, "event");
    if (!event || !event->is_string()) return reject(inv, "缺少事件名称");
    const auto* payload = find_arg(inv, "payload");
    answer(inv, app.emit_event(event->get<std::string>(), payload ? *payload : plat::Json()));
  };
  h["emit_to"] = [](plat::App& app, plat::Invocation& inv, const config::CommandScope*) {
    const auto* event = find_arg(inv, "event");
    const auto* target = find_arg(inv, "target");
    if (!event || !event->is_string()) return reject(inv, "缺少事件名称");
    std::string label = "main";
    if (target && target->is_string()) label = target->get<std::string>();
    if (target && target->is_object() && target->contains("label") &&
        (*target)["label"].is_string()) {
      label = (*target)["label"].get<std::string>();
    }
    const auto* payload = find_arg(inv, "payload");
    answer(inv, app.emit_event_to(label, event->get<std::string>(),
                                  payload ? *payload : plat::Json()));
  };
  return std::make_unique<TablePlugin>("event", std::move(h));
}

std::unique_ptr<plat::Plugin> window_plugin() {
  std::map<std::string, Handler, std::less<>> h;
  h["close"] = window_status(&plat::Window::request_close);
  h["minimize"] = window_status(&plat::Window::minimize);
  h["toggle_maximize"] = window_status(&plat::Window::toggle_maximize);
  // The drag region's double click.
  h["internal_toggle_maximize"] = window_status(&plat::Window::toggle_maximize);
  h["start_dragging"] = window_status(&plat::Window::start_dragging);
  h["is_fullscreen"] = window_bool(&plat::Window::is_fullscreen);
  h["is_maximized"] = window_bool(&plat::Window::is_maximized);
  h["is_visible"] = window_bool(&plat::Window::is_visible);
  h["set_fullscreen"] = [](plat::App& app, plat::Invocation& inv, const config::CommandScope*) {
    const auto* value = find_arg(inv, "value");
    if (!value || !value->is_boolean()) return reject(inv, "set_fullscreen 需要布尔参数 value");
    auto w = target_window(app, inv);
    if (!w) return reject(inv, "找不到窗口");
    answer(inv, w->set_fullscreen(value->get<bool>()));
  };
  h["title"] = [](plat::App& app, plat::Invocation& inv, const config::CommandScope*) {
    auto w = target_window(app, inv);
    if (!w) return reject(inv, "找不到窗口");
    auto t = w->title();
    if (!t) return reject(inv, t.error());
    resolve(inv, t.value());
  };
  return std::make_unique<TablePlugin>("window", std::move(h));
}

std::unique_ptr<plat::Plugin> app_plugin() {
  std::map<std::string, Handler, std::less<>> h;
  h["name"] = [](plat::App& app, plat::Invocation& inv, const config::CommandScope*) {
    resolve(inv, app.package().name);
  };
  h["version"] = [](plat::App& app, plat::Invocation& inv, const config::CommandScope*) {
    resolve(inv, app.package().version);
  };
  h["identifier"] = [](plat::App& app, plat::Invocation& inv, const config::CommandScope*) {
    resolve(inv, app.package().identifier);
  };
  h["shell_version"] = [](plat::App& app, plat::Invocation& inv, const config::CommandScope*) {
    resolve(inv, app.package().version);
  };
  return std::make_unique<TablePlugin>("app", std::move(h));
}

}  // namespace

std::string unsupported_text(std::string_view key) {
  return "此桌面版本不支持该命令：" + std::string(key);
}

std::vector<std::unique_ptr<plat::Plugin>> make_core_plugins() {
  std::vector<std::unique_ptr<plat::Plugin>> out;
  out.push_back(event_plugin());
  out.push_back(window_plugin());
  out.push_back(app_plugin());
  for (const char* name : {"image", "menu", "path", "resources", "tray", "webview"}) {
    out.push_back(std::make_unique<TablePlugin>(name, std::map<std::string, Handler, std::less<>>{}));
  }
  return out;
}

void route_plugin_invocation(plat::App& app, plat::Invocation& inv,
                             const config::PermissionAuthority& authority,
                             const std::vector<plat::Plugin*>& plugins) {
  const config::InvocationSource from{inv.window ? std::string_view(inv.window->label())
                                                 : std::string_view(),
                                      inv.webview_label, inv.local_page};
  const auto decision = authority.check(inv.command, from);
  if (const auto* refused = std::get_if<config::Refused>(&decision)) {
    return reject(inv, refused->error);
  }
  const auto* scope = std::get<config::Admitted>(decision).scope;
  const std::string_view key = inv.command;
  const auto bar = key.find('|');
  const std::string_view name = key.substr(7, bar - 7);  // after "plugin:"
  const std::string_view command = key.substr(bar + 1);
  // A later plug-in of the same name replaces an earlier one.
  for (auto it = plugins.rbegin(); it != plugins.rend(); ++it) {
    if ((*it)->name() != name) continue;
    if (!(*it)->invoke(app, command, inv, scope)) reject(inv, unsupported_text(key));
    return;
  }
  reject(inv, unsupported_text(key));
}

}  // namespace merivane::plugins
