/*
 * Builds the tray icon and routes its events back into the application. Menu items are created
 * first, then the menu that takes them, then the icon that takes the menu; the two handlers are
 * attached through the icon's spec. Both handlers bring the main window forward through
 * show_main_window.
 */
#include "tray.h"

#include <vector>

namespace merivane::shell {

plat::Status build_main_tray(plat::App& app) {
  // The ids are matched as text in on_tray_menu_event, so change them in both places.
  static constexpr struct {
    const char* id;
    const char* text;
  } kItems[] = {
      {"show", "显示主窗口"}, {"quick-add", "快速添加今日任务"}, {"quit", "退出Merivane"}};

  std::vector<std::shared_ptr<plat::MenuItem>> items;
  for (const auto& item : kItems) {
    auto built = app.create_menu_item(plat::MenuItemSpec{item.id, item.text, true, std::nullopt});
    if (!built) return plat::error(built.error());
    items.push_back(std::move(built.value()));
  }
  auto menu = app.create_menu(std::move(items));
  if (!menu) return plat::error(menu.error());

  plat::TraySpec spec;
  spec.id = "main-tray";
  spec.tooltip = "Merivane";
  spec.menu = std::move(menu.value());
  spec.image = app.default_window_icon();
  // Keeps the left button free for on_tray_icon_event, which shows the window.
  spec.menu_on_left_click = false;
  spec.on_menu = &on_tray_menu_event;
  spec.on_tray = &on_tray_icon_event;
  auto icon = app.build_tray_icon(std::move(spec));
  if (!icon) return plat::error(icon.error());
  return plat::ok();
}

void on_tray_icon_event(plat::App& app, const plat::TrayEvent& event) {
  // Reacting to the release alone gives one action per click, not a second one for the press.
  if (event.kind == plat::TrayEvent::Kind::Click && event.button == plat::TrayEvent::Button::Left &&
      event.state == plat::TrayEvent::State::Released)
    show_main_window(app);
}

void on_tray_menu_event(plat::App& app, std::string_view item_id) {
  if (item_id == "show") {
    show_main_window(app);
  } else if (item_id == "quick-add") {
    // The window is brought forward before the page is told.
    show_main_window(app);
    (void)app.emit_event("quick-add", nullptr);
  } else if (item_id == "quit") {
    app.request_exit(0);
  }
}

void show_main_window(plat::App& app) {
  auto window = app.get_webview_window("main");
  if (!window) return;
  (void)window->send(plat::WindowOp::Unminimize);
  (void)window->send(plat::WindowOp::Show);
  (void)window->send(plat::WindowOp::SetFocus);
}

}  // namespace merivane::shell
