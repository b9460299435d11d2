/*
 * Plays the system side of desktop windows, global shortcuts and the tray in memory. Calls made by
 * the program are written to the shared Recorder first and then answered from scripted fields,
 * stored state or an entry in Recorder::fail, so a refused call still shows in the log. In the
 * other direction, key_down, key_up, click and choose act as the user and run the handlers that
 * the program registered earlier. Only FakeDesktop guards its changing state with a mutex; the
 * shortcuts and the tray have no lock of their own.
 */
#include "platform/headless/desktop.h"

#include <cstdio>

#include "platform/headless/headless.h"

namespace plat::headless {

namespace {
// The longest result is "0x" plus sixteen digits, so 32 bytes are enough. An id of 256 gives
// "0x100".
std::string hex(std::uint64_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
  return buf;
}
}  // namespace

// ---- FakeDesktop ----

void FakeDesktop::log(std::string line) { recorder_.record("desktop " + line); }

// Each lookup rewrites the last error: a found host resets it to 0, a null host sets it to
// lookup_error. last_error() therefore describes the latest lookup, and no other call here changes
// it.
NativeWindow FakeDesktop::find_desktop_host() {
  log("find_desktop_host");
  std::lock_guard lock(mutex_);
  last_error_ = host ? 0 : lookup_error;
  return host;
}

std::uint32_t FakeDesktop::last_error() {
  std::lock_guard lock(mutex_);
  return last_error_;
}

// Reads messages without the lock, which holds as long as the map is filled before use.
std::optional<std::string> FakeDesktop::system_message(std::uint32_t hresult) {
  auto it = messages.find(hresult);
  if (it == messages.end()) return std::nullopt;
  return it->second;
}

// Reads the style without a log line, so a test can check it without adding to the record;
// get_style is the logged way in. A window whose style was never set reports initial_style.
std::intptr_t FakeDesktop::style_of(NativeWindow w) {
  std::lock_guard lock(mutex_);
  auto it = styles_.find(w.id);
  return it == styles_.end() ? initial_style : it->second;
}

NativeWindow FakeDesktop::owner_of(NativeWindow w) {
  std::lock_guard lock(mutex_);
  auto it = owners_.find(w.id);
  return it == owners_.end() ? NativeWindow{} : it->second;
}

std::intptr_t FakeDesktop::get_style(NativeWindow w) {
  log("get_style " + hex(w.id));
  return style_of(w);
}

void FakeDesktop::set_style(NativeWindow w, std::intptr_t style) {
  // The cast to unsigned lets hex print a negative style as its two's complement bits: -1 appears
  // as sixteen F digits.
  log("set_style " + hex(w.id) + " " + hex(static_cast<std::uint64_t>(style)));
  std::lock_guard lock(mutex_);
  styles_[w.id] = style;
}

NativeWindow FakeDesktop::get_owner(NativeWindow w) {
  log("get_owner " + hex(w.id));
  return owner_of(w);
}

void FakeDesktop::set_owner(NativeWindow w, NativeWindow owner) {
  log("set_owner " + hex(w.id) + " " + hex(owner.id));
  std::lock_guard lock(mutex_);
  // A change that does not take leaves the window without an owner.
  owners_[w.id] = owner_change_takes ? owner : NativeWindow{};
}

// Only the presence of the fail entry counts; its text has no use here because the result is a
// bare bool. The stacking order is not stored, so the log line is the sole trace of the place and
// flags.
bool FakeDesktop::set_window_pos(NativeWindow w, ZPlace place, unsigned flags) {
  log("set_window_pos " + hex(w.id) + (place == ZPlace::Bottom ? " bottom " : " top ") +
      hex(flags));
  return recorder_.fail.find("desktop set_window_pos") == recorder_.fail.end();
}

bool FakeDesktop::set_foreground(NativeWindow w) {
  log("set_foreground " + hex(w.id));
  return true;
}

void FakeDesktop::move_cursor(std::optional<Point> screen) {
  std::lock_guard lock(mutex_);
  cursor_ = screen;
}

void FakeDesktop::fail_client_conversion(bool fail) {
  std::lock_guard lock(mutex_);
  conversion_fails_ = fail;
}

std::optional<Point> FakeDesktop::cursor_pos() {
  std::lock_guard lock(mutex_);
  return cursor_;
}

// With client_origin at (50, 40), the screen point (60, 45) becomes (10, 5). Points left of or
// above the client area come out negative and are not clamped.
std::optional<Point> FakeDesktop::screen_to_client(NativeWindow, Point screen) {
  std::lock_guard lock(mutex_);
  if (conversion_fails_) return std::nullopt;
  return Point{screen.x - client_origin.x, screen.y - client_origin.y};
}

// ---- FakeShortcuts ----

std::string FakeShortcuts::name(Shortcut s) {
  // The modifiers come out in a fixed order whatever the bits were set from, so log lines can be
  // compared as text: Ctrl and Shift with K and no repeat gives "ctrl+shift+K norepeat".
  std::string out;
  if (s.mods & kModCtrl) out += "ctrl+";
  if (s.mods & kModAlt) out += "alt+";
  if (s.mods & kModShift) out += "shift+";
  out += s.key;
  if (s.mods & kModNoRepeat) out += " norepeat";
  return out;
}

Status FakeShortcuts::unregister_all() {
  recorder_.record("shortcuts unregister_all");
  table_.clear();  // the table and its handlers go first, whatever the system answers
  if (auto it = recorder_.fail.find("shortcuts unregister_all"); it != recorder_.fail.end())
    return error(it->second);
  return ok();
}

Status FakeShortcuts::register_with_handler(Shortcut shortcut, ShortcutHandler handler) {
  recorder_.record("shortcuts register " + name(shortcut));
  // The no-repeat bit is masked out because it is not part of the combination itself. Entries in
  // held_by_others must be stored without that bit, or they never match.
  if (held_by_others.count({shortcut.mods & ~kModNoRepeat, shortcut.key}))
    return error("该组合键已被其它应用注册");
  if (auto it = recorder_.fail.find("shortcuts register"); it != recorder_.fail.end())
    return error(it->second);
  // Reached only when nothing refused the shortcut, so a failed attempt leaves the table as it
  // was. Registering the same combination twice adds a second entry, and both handlers then run.
  table_.emplace_back(shortcut, std::move(handler));
  return ok();
}

std::vector<Shortcut> FakeShortcuts::registered() const {
  std::vector<Shortcut> out;
  for (const auto& [s, h] : table_) out.push_back(s);
  return out;
}

// A press counts as a repeat while its key is still in down_. Two key_down calls without a key_up
// run a no-repeat handler once and any other matching handler twice.
void FakeShortcuts::key_down(App& app, Shortcut combination) {
  const auto key = std::make_pair(combination.mods & ~kModNoRepeat, combination.key);
  const bool repeat = down_.count(key) > 0;
  down_.insert(key);
  // The loop walks a copy because a handler may register shortcuts or call unregister_all, which
  // would invalidate iterators into table_.
  auto table = table_;
  for (const auto& [s, handler] : table) {
    if (std::make_pair(s.mods & ~kModNoRepeat, s.key) != key) continue;
    if (repeat && (s.mods & kModNoRepeat)) continue;
    handler(app, s, KeyState::Pressed);
  }
}

// Released goes to each matching entry, with or without the no-repeat bit. Erasing the key first
// makes the next key_down count as a fresh press.
void FakeShortcuts::key_up(App& app, Shortcut combination) {
  const auto key = std::make_pair(combination.mods & ~kModNoRepeat, combination.key);
  down_.erase(key);
  auto table = table_;
  for (const auto& [s, handler] : table)
    if (std::make_pair(s.mods & ~kModNoRepeat, s.key) == key) handler(app, s, KeyState::Released);
}

// ---- FakeTray ----

namespace {
struct BuiltIcon : TrayIcon {
  std::string id_;
  const std::string& id() const override { return id_; }
};
}  // namespace

Outcome<std::shared_ptr<MenuItem>> FakeTray::create_menu_item(const MenuItemSpec& spec) {
  // The fail key carries the id, as in "menu_item quit", so a test can make one item fail while
  // the others succeed.
  const std::string op = "menu_item " + spec.id;
  recorder_.record(op + " " + spec.text + " enabled=" + (spec.enabled ? "true" : "false") +
                   (spec.accelerator ? " accel=" + *spec.accelerator : ""));
  if (auto it = recorder_.fail.find(op); it != recorder_.fail.end())
    return Outcome<std::shared_ptr<MenuItem>>::err(it->second);
  return Outcome<std::shared_ptr<MenuItem>>::ok(std::make_shared<MenuItem>(MenuItem{spec}));
}

Outcome<std::shared_ptr<Menu>> FakeTray::create_menu(std::vector<std::shared_ptr<MenuItem>> items) {
  std::string ids;
  for (const auto& i : items) ids += (ids.empty() ? "" : ",") + i->spec.id;
  recorder_.record("menu " + ids);
  if (auto it = recorder_.fail.find("menu"); it != recorder_.fail.end())
    return Outcome<std::shared_ptr<Menu>>::err(it->second);
  auto menu = std::make_shared<Menu>();
  menu->items = std::move(items);
  return Outcome<std::shared_ptr<Menu>>::ok(menu);
}

Outcome<std::shared_ptr<TrayIcon>> FakeTray::build_tray_icon(TraySpec spec) {
  std::string image = "none";
  if (spec.image)
    image = std::to_string(spec.image->width) + "x" + std::to_string(spec.image->height);
  recorder_.record("tray " + spec.id + " tooltip=" + spec.tooltip + " image=" + image +
                   " menu_on_left_click=" + (spec.menu_on_left_click ? "true" : "false"));
  if (auto it = recorder_.fail.find("tray"); it != recorder_.fail.end())
    return Outcome<std::shared_ptr<TrayIcon>>::err(it->second);
  auto icon = std::make_shared<BuiltIcon>();
  // The id has to be copied before the spec is moved into icon_ on the next line. A scripted
  // failure returns earlier and leaves any previous icon in place.
  icon->id_ = spec.id;
  icon_ = std::move(spec);
  return Outcome<std::shared_ptr<TrayIcon>>::ok(icon);
}

// Does nothing until a tray icon has been built, or if it was built without an on_tray handler.
// choose() follows the same rule for on_menu.
void FakeTray::click(App& app, const TrayEvent& event) {
  if (!icon_) return;
  if (icon_->on_tray) icon_->on_tray(app, event);
}

void FakeTray::choose(App& app, std::string_view item_id) {
  if (!icon_) return;
  if (icon_->on_menu) icon_->on_menu(app, item_id);
}

}  // namespace plat::headless
