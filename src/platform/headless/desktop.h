// The fake desktop of the recording backend: a scripted desktop host window, style and owner
// words, a movable cursor, a table of global shortcuts with combinations held by other
// applications, and a tray whose clicks and menu choices tests inject.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/api/app.h"
#include "platform/api/desktop.h"
#include "platform/api/shortcuts.h"
#include "platform/api/tray.h"

namespace plat::headless {

class Recorder;

// Logged as "desktop <call> ...".
class FakeDesktop : public DesktopWindowing {
 public:
  explicit FakeDesktop(Recorder& recorder) : recorder_(recorder) {}

  NativeWindow find_desktop_host() override;
  std::uint32_t last_error() override;
  std::optional<std::string> system_message(std::uint32_t hresult) override;
  std::intptr_t get_style(NativeWindow w) override;
  void set_style(NativeWindow w, std::intptr_t style) override;
  NativeWindow get_owner(NativeWindow w) override;
  void set_owner(NativeWindow w, NativeWindow owner) override;
  bool set_window_pos(NativeWindow w, ZPlace place, unsigned flags) override;
  bool set_foreground(NativeWindow w) override;
  std::optional<Point> cursor_pos() override;
  std::optional<Point> screen_to_client(NativeWindow w, Point screen) override;

  // The scripted world (set before use; the cursor may move at any time).
  NativeWindow host{0x100};                       // null: there is no desktop host window
  std::uint32_t lookup_error = 0;                 // last error after a failed lookup
  std::map<std::uint32_t, std::string> messages;  // system messages by HRESULT
  bool owner_change_takes = true;
  std::intptr_t initial_style = 0x16CF0000;  // a normal top-level window, minimise box included
  Point client_origin{50, 40};               // where the window's client area starts on screen
  void move_cursor(std::optional<Point> screen);  // nothing: the cursor cannot be read
  void fail_client_conversion(bool fail);
  std::intptr_t style_of(NativeWindow w);
  NativeWindow owner_of(NativeWindow w);

 private:
  void log(std::string line);
  Recorder& recorder_;
  std::mutex mutex_;
  std::map<std::uint64_t, std::intptr_t> styles_;
  std::map<std::uint64_t, NativeWindow> owners_;
  std::optional<Point> cursor_;
  bool conversion_fails_ = false;
  std::uint32_t last_error_ = 0;
};

// Logged as "shortcuts unregister_all" / "shortcuts register <name>"; scripted failures under
// those texts in Recorder::fail.
class FakeShortcuts : public GlobalShortcuts {
 public:
  explicit FakeShortcuts(Recorder& recorder) : recorder_(recorder) {}

  Status unregister_all() override;
  Status register_with_handler(Shortcut shortcut, ShortcutHandler handler) override;

  // Combinations another application holds.
  std::set<std::pair<unsigned, char>> held_by_others;
  std::vector<Shortcut> registered() const;

  // The user's keyboard: a key held down repeats its press, which a no-repeat registration
  // drops until the key is released.
  void key_down(App& app, Shortcut combination);
  void key_up(App& app, Shortcut combination);

  static std::string name(Shortcut s);

 private:
  Recorder& recorder_;
  std::vector<std::pair<Shortcut, ShortcutHandler>> table_;
  std::set<std::pair<unsigned, char>> down_;
};

// Logged as "menu_item <id> <text> enabled=<bool>", "menu <ids>", "tray <id> ...".
class FakeTray {
 public:
  explicit FakeTray(Recorder& recorder) : recorder_(recorder) {}

  Outcome<std::shared_ptr<MenuItem>> create_menu_item(const MenuItemSpec& spec);
  Outcome<std::shared_ptr<Menu>> create_menu(std::vector<std::shared_ptr<MenuItem>> items);
  Outcome<std::shared_ptr<TrayIcon>> build_tray_icon(TraySpec spec);

  // The icon that was built, if any; the user's clicks and menu choices.
  const std::optional<TraySpec>& icon() const { return icon_; }
  void click(App& app, const TrayEvent& event);
  void choose(App& app, std::string_view item_id);

 private:
  Recorder& recorder_;
  std::optional<TraySpec> icon_;
};

struct FakeSystem {
  explicit FakeSystem(Recorder& recorder)
      : desktop(recorder), shortcuts(recorder), tray(recorder) {}
  FakeDesktop desktop;
  FakeShortcuts shortcuts;
  FakeTray tray;
};

}  // namespace plat::headless
