// System-wide key combinations (the global-shortcut plug-in's table and the system registration
// behind it).
#pragma once

#include <functional>

#include "platform/api/types.h"

namespace plat {

class App;

enum ShortcutMod : unsigned {
  kModCtrl = 1,
  kModAlt = 2,
  kModShift = 4,
  kModNoRepeat = 8,  // holding the combination down gives one press
};

enum class KeyState { Pressed, Released };

struct Shortcut {
  unsigned mods = 0;
  char key = 0;  // an upper-case letter
  friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

using ShortcutHandler = std::function<void(App&, const Shortcut&, KeyState)>;

class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;
  // Empties the table and its handlers first, then unregisters the combinations from the
  // system.
  virtual Status unregister_all() = 0;
  // Registers the combination with the system and, only when that worked, enters it with its
  // handler in the table. Presses and releases reach the handler on the loop thread.
  virtual Status register_with_handler(Shortcut shortcut, ShortcutHandler handler) = 0;
};

// What a backend without global shortcuts offers.
class NoGlobalShortcuts : public GlobalShortcuts {
 public:
  Status unregister_all() override { return ok(); }
  Status register_with_handler(Shortcut, ShortcutHandler) override {
    return error("此环境不支持全局热键");
  }
};

}  // namespace plat
