/*
 * Puts an icon with an optional menu in the system tray and turns GTK's signals into calls of the
 * handlers in its TraySpec. Menu items and menus are plain data until build_tray_icon makes
 * widgets from them. The signal handlers hold raw pointers to the built tray, which stay valid
 * because the tray object keeps a shared reference to it. At exit the icons are hidden and
 * released.
 */
#include <gtk/gtk.h>

#include "platform/gtk/window_behaviours.h"

namespace plat::gtk {
namespace {

// GtkStatusIcon is the XEmbed tray icon: deprecated, but the one GTK 3 icon with click events.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

struct BuiltTray : TrayIcon {
  App* app = nullptr;
  TraySpec spec;
  GtkStatusIcon* icon = nullptr;
  GtkWidget* menu = nullptr;
  std::vector<std::string> item_ids;
  const std::string& id() const override { return spec.id; }
};

// One per menu item, so that the shared activate handler knows which tray and which item id it was
// called for.
struct ItemCall {
  BuiltTray* tray;
  std::string id;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
  auto* call = static_cast<ItemCall*>(data);
  if (call->tray->spec.on_menu) call->tray->spec.on_menu(*call->tray->app, call->id);
}

void deliver(BuiltTray* t, TrayEvent e) {
  if (t->spec.on_tray) t->spec.on_tray(*t->app, e);
}

// GDK numbers the buttons 1 left, 2 middle, 3 right; a number other than 2 or 3 counts as left.
TrayEvent::Button button_of(guint b) {
  return b == 3   ? TrayEvent::Button::Right
         : b == 2 ? TrayEvent::Button::Middle
                  : TrayEvent::Button::Left;
}

// GDK sends the second click's plain press before its 2BUTTON event, so a double click reaches the
// handler as ordinary clicks with a DoubleClick among them. The handler runs before the menu
// opens.
gboolean on_press(GtkStatusIcon*, GdkEventButton* e, gpointer self) {
  auto* t = static_cast<BuiltTray*>(self);
  TrayEvent ev;
  ev.kind = e->type == GDK_2BUTTON_PRESS ? TrayEvent::Kind::DoubleClick : TrayEvent::Kind::Click;
  ev.button = button_of(e->button);
  ev.state = TrayEvent::State::Pressed;
  deliver(t, ev);
  if (e->button == 1 && t->spec.menu_on_left_click && t->menu)
    gtk_menu_popup_at_pointer(GTK_MENU(t->menu), reinterpret_cast<GdkEvent*>(e));
  return TRUE;
}

gboolean on_release(GtkStatusIcon*, GdkEventButton* e, gpointer self) {
  auto* t = static_cast<BuiltTray*>(self);
  TrayEvent ev;
  ev.kind = TrayEvent::Kind::Click;
  ev.button = button_of(e->button);
  ev.state = TrayEvent::State::Released;
  deliver(t, ev);
  // The menu opens when the right button is released.
  if (e->button == 3 && t->menu)
    gtk_menu_popup_at_pointer(GTK_MENU(t->menu), reinterpret_cast<GdkEvent*>(e));
  return TRUE;
}

class StatusIconTray : public GtkTray {
 public:
  // The cleanup captures this, so the object has to live until the app runs it. Clearing each icon
  // pointer keeps a second run from releasing it twice.
  explicit StatusIconTray(App& app) : app_(app) {
    app_.add_exit_cleanup([this] {
      for (auto& t : trays_) {
        if (t->icon) {
          gtk_status_icon_set_visible(t->icon, FALSE);
          g_object_unref(t->icon);
          t->icon = nullptr;
        }
      }
    });
  }

  Outcome<std::shared_ptr<MenuItem>> create_menu_item(const MenuItemSpec& spec) override {
    if (spec.id.empty()) return Outcome<std::shared_ptr<MenuItem>>::err("菜单项缺少编号");
    return Outcome<std::shared_ptr<MenuItem>>::ok(std::make_shared<MenuItem>(MenuItem{spec}));
  }

  Outcome<std::shared_ptr<Menu>> create_menu(
      std::vector<std::shared_ptr<MenuItem>> items) override {
    auto menu = std::make_shared<Menu>();
    menu->items = std::move(items);
    return Outcome<std::shared_ptr<Menu>>::ok(menu);
  }

  // Order matters: the icon and menu are built from spec, spec is then moved into the tray, and
  // the mouse signals, whose handlers read the moved copy, are connected last.
  Outcome<std::shared_ptr<TrayIcon>> build_tray_icon(TraySpec spec) override {
    auto t = std::make_shared<BuiltTray>();
    t->app = &app_;
    t->icon = gtk_status_icon_new();
    if (!t->icon) return Outcome<std::shared_ptr<TrayIcon>>::err("无法创建托盘图标");
    // The pixels must be exactly four bytes each, as GdkPixbuf reads by width and height without
    // knowing the buffer's meaning: 16 by 16 needs 1024 bytes, in rows of 64. An image of another
    // size is skipped and the tray is still built.
    if (spec.image && spec.image->width > 0 && spec.image->height > 0 &&
        spec.image->rgba.size() == std::size_t{spec.image->width} * spec.image->height * 4) {
      GBytes* pixels = g_bytes_new(spec.image->rgba.data(), spec.image->rgba.size());
      GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(
          pixels, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(spec.image->width),
          static_cast<int>(spec.image->height), static_cast<int>(spec.image->width * 4));
      gtk_status_icon_set_from_pixbuf(t->icon, pixbuf);
      g_object_unref(pixbuf);
      g_bytes_unref(pixels);
    }
    gtk_status_icon_set_tooltip_text(t->icon, spec.tooltip.c_str());
    gtk_status_icon_set_title(t->icon, spec.tooltip.c_str());
    if (spec.menu) {
      t->menu = gtk_menu_new();
      // A new menu starts with a floating reference; sinking it makes the tray its owner, as no
      // parent widget takes it.
      g_object_ref_sink(t->menu);
      for (const auto& item : spec.menu->items) {
        GtkWidget* w = gtk_menu_item_new_with_label(item->spec.text.c_str());
        gtk_widget_set_sensitive(w, item->spec.enabled);
        // The signal's closure owns this record: the destroy callback below deletes it when the
        // handler is disconnected or the item is finalised.
        auto* call = new ItemCall{t.get(), item->spec.id};
        g_signal_connect_data(
            w, "activate", G_CALLBACK(on_item_activate), call,
            [](gpointer data, GClosure*) { delete static_cast<ItemCall*>(data); },
            GConnectFlags(0));
        gtk_menu_shell_append(GTK_MENU_SHELL(t->menu), w);
        t->item_ids.push_back(item->spec.id);
      }
      gtk_widget_show_all(t->menu);
    }
    t->spec = std::move(spec);
    g_signal_connect(t->icon, "button-press-event", G_CALLBACK(on_press), t.get());
    g_signal_connect(t->icon, "button-release-event", G_CALLBACK(on_release), t.get());
    gtk_status_icon_set_visible(t->icon, TRUE);
    trays_.push_back(t);  // kept until the process ends
    return Outcome<std::shared_ptr<TrayIcon>>::ok(t);
  }

 private:
  App& app_;
  std::vector<std::shared_ptr<BuiltTray>> trays_;
};

G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace

std::unique_ptr<GtkTray> create_gtk_tray(App& app) { return std::make_unique<StatusIconTray>(app); }

}  // namespace plat::gtk
