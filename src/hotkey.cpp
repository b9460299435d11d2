/*
 * Maps a candidate id to a key combination, makes it the registered system-wide shortcut and
 * reacts when it is pressed. The id is resolved before the old registration is dropped, so an
 * unknown id leaves the current shortcut working.
 */
#include "hotkey.h"

#include "tray.h"

namespace merivane::shell {

std::optional<plat::Shortcut> quick_add_candidate(std::string_view candidate) {
  using namespace plat;
  // kModNoRepeat keeps a held key from firing again and again.
  static constexpr struct {
    std::string_view id;
    unsigned mods;
    char key;
  } kCandidates[] = {
      {"ctrl+shift+c", kModCtrl | kModShift | kModNoRepeat, 'C'},
      {"ctrl+shift+d", kModCtrl | kModShift | kModNoRepeat, 'D'},
      {"alt+shift+c", kModAlt | kModShift | kModNoRepeat, 'C'},
      {"alt+shift+d", kModAlt | kModShift | kModNoRepeat, 'D'},
  };
  for (const auto& c : kCandidates)
    if (c.id == candidate) return Shortcut{c.mods, c.key};
  return std::nullopt;
}

plat::Status register_quick_add_hotkey(plat::App& app, const std::string& candidate) {
  const auto shortcut = quick_add_candidate(candidate);
  if (!shortcut) return plat::error(std::string(kUnsupportedHotkeyPrefix) + candidate);
  plat::GlobalShortcuts& shortcuts = app.global_shortcuts();
  // The old combination goes first, so that choosing the same candidate again does not collide
  // with itself.
  if (auto st = shortcuts.unregister_all())
    return plat::error(std::string(kUnregisterFailedPrefix) + *st);
  if (auto st = shortcuts.register_with_handler(*shortcut, &on_quick_add_shortcut))
    return plat::error(std::string(kRegisterFailedPrefix) + *st);
  return plat::ok();
}

void on_quick_add_shortcut(plat::App& app, const plat::Shortcut&, plat::KeyState state) {
  // Acting on the press alone gives one "quick-add" per stroke.
  if (state == plat::KeyState::Released) return;
  show_main_window(app);
  (void)app.emit_event("quick-add", nullptr);
}

}  // namespace merivane::shell
