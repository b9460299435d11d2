// The shell's built-in modules that the page reaches: events and its own window. The other
// modules granted to the page are present but know no command, so the router answers
// "unsupported" for them.
#include <memory>

#include "plugin_base.h"
#include "plugins.h"

namespace merivane::plugins {
namespace {

// The window a command acts on: the caller's own, unless "label" is a string naming another, which
// the app looks up. A label that is not a string is ignored. The result can be null, so callers
// test it before use.
std::shared_ptr<plat::Window> target_window(plat::App& app, const plat::Invocation& inv) {
  if (const auto* label = find_arg(inv, "label"); label && label->is_string()) {
    if (!inv.window || label->get<std::string>() != inv.window->label()) {
      return app.get_webview_window(label->get<std::string>());
    }
  }
  return inv.window;
}

// Makes a handler from a Window method that takes no argument and returns a Status. The method is
// fixed when the table is built; the window is chosen at each call.
Handler window_status(plat::Status (plat::Window::*op)()) {
  return [op](plat::App& app, plat::Invocation& inv, const config::CommandScope*) {
    auto w = target_window(app, inv);
    if (!w) return reject(inv, "找不到窗口");
    answer(inv, ((*w).*op)());
  };
}

// Like window_status, but for a query: an error rejects the invocation with its text, a value
// resolves it with true or false.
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
    // The reply carries the number the app gave this listener; the page has to send it back as
    // "eventId" to unlisten.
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
    // An event without a payload is still sent, with a default Json value in its place.
    answer(inv, app.emit_event(event->get<std::string>(), payload ? *payload : plat::Json()));
  };
  h["emit_to"] = [](plat::App& app, plat::Invocation& inv, const config::CommandScope*) {
    const auto* event = find_arg(inv, "event");
    const auto* target = find_arg(inv, "target");
    if (!event || !event->is_string()) return reject(inv, "缺少事件名称");
    // The target may be a plain label or an object with a "label" string; other shapes, or no
    // target, fall back to "main". So {"label": "log"} goes to "log" and {"kind": "x"} to "main".
    std::string label = "main";
    if (target && target->is_string()) label = target->get<std::string>();
    // contains is asked before the lookup because target points to const data, which cannot gain
    // the key.
    if (target && target->is_object() && target->contains("label") &&
        (*target)["label"].is_string()) {
      label = (*target)["label"].get<std::string>();
    }
    const auto* payload = find_arg(inv, "payload");
    answer(inv,
           app.emit_event_to(label, event->get<std::string>(), payload ? *payload : plat::Json()));
  };
  return std::make_unique<TablePlugin>("event", std::move(h));
}

std::unique_ptr<plat::Plugin> window_plugin() {
  // std::less<> lets the table be searched with a string_view without building a std::string key.
  std::map<std::string, Handler, std::less<>> h;
  // Commands that only call one window method come from the two factories; one that needs an
  // argument or returns another type is written out below.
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
    // Checked before the window is looked up, so a bad value is what gets reported even when the
    // window is missing too.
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

}  // namespace

// The caller owns the plug-ins; only event and window carry handlers.
std::vector<std::unique_ptr<plat::Plugin>> make_core_plugins() {
  std::vector<std::unique_ptr<plat::Plugin>> out;
  out.push_back(event_plugin());
  out.push_back(window_plugin());
  for (const char* name : {"image", "menu", "path", "resources", "tray", "webview"}) {
    out.push_back(
        std::make_unique<TablePlugin>(name, std::map<std::string, Handler, std::less<>>{}));
  }
  return out;
}

}  // namespace merivane::plugins
