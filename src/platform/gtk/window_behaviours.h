// The desktop-window operations, global hot keys and tray icon of the GTK/X11 backend.
#pragma once

#include <memory>

#include "platform/api/app.h"
#include "platform/api/desktop.h"
#include "platform/api/shortcuts.h"
#include "platform/api/tray.h"

namespace plat::gtk {

// The desktop host is a window of type _NET_WM_WINDOW_TYPE_DESKTOP, the owner WM_TRANSIENT_FOR,
// the style the minimise function of the Motif hints; the cursor is read on a connection of
// its own, so the hover thread never touches GDK.
std::unique_ptr<DesktopWindowing> create_x11_desktop();

// Passive key grabs on the root window; a grab another client holds (BadAccess) is reported as
// such. Releases the grabs at exit.
std::unique_ptr<GlobalShortcuts> create_x11_shortcuts(App& app);

// A GtkStatusIcon with a GtkMenu: the left button's release and the right click (which opens
// the menu) reach the handlers. Removed at exit.
class GtkTray {
 public:
  virtual ~GtkTray() = default;
  virtual Outcome<std::shared_ptr<MenuItem>> create_menu_item(const MenuItemSpec& spec) = 0;
  virtual Outcome<std::shared_ptr<Menu>> create_menu(
      std::vector<std::shared_ptr<MenuItem>> items) = 0;
  virtual Outcome<std::shared_ptr<TrayIcon>> build_tray_icon(TraySpec spec) = 0;
};
std::unique_ptr<GtkTray> create_gtk_tray(App& app);

}  // namespace plat::gtk
