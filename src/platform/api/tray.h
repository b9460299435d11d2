// The notification-area (tray) icon and its menu.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/api/types.h"

namespace plat {

class App;

struct MenuItemSpec {
  std::string id;
  std::string text;
  bool enabled = true;
  std::optional<std::string> accelerator;
};

// A menu item as the shell built it.
struct MenuItem {
  MenuItemSpec spec;
};

// A menu of plain items, shown in this order.
struct Menu {
  std::vector<std::shared_ptr<MenuItem>> items;
};

struct TrayEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  enum class Button { Left, Right, Middle };
  enum class State { Pressed, Released };
  Kind kind = Kind::Click;
  Button button = Button::Left;
  State state = State::Released;
};

using TrayMenuHandler = std::function<void(App&, std::string_view item_id)>;
using TrayEventHandler = std::function<void(App&, const TrayEvent&)>;

struct TraySpec {
  std::string id;
  std::string tooltip;
  std::shared_ptr<Menu> menu;
  std::optional<RgbaImage> image;  // an image the shell cannot use is left out silently
  bool menu_on_left_click = true;  // the shell's default; the right click always opens it
  TrayMenuHandler on_menu;
  TrayEventHandler on_tray;
};

// The shell keeps a built icon, its menu and handlers until the process ends.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual const std::string& id() const = 0;
};

}  // namespace plat
