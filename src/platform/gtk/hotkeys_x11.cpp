#include "platform/gtk/window_behaviours.h"

// clang-format off
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
// Xlib's macros would shadow the layer's names.
#undef Status
#undef None
#undef Bool
// clang-format on

#include <cctype>
#include <future>
#include <set>
#include <vector>

namespace plat::gtk {
namespace {

// A registration holds whatever lock keys are on: Caps Lock, Num Lock and both.
constexpr unsigned kLockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

class X11Shortcuts : public GlobalShortcuts {
 public:
  explicit X11Shortcuts(App& app) : app_(app) {
    display_ = gdk_display_get_default();
    if (display_ && GDK_IS_X11_DISPLAY(display_)) {
      xdisplay_ = gdk_x11_display_get_xdisplay(display_);
      root_ = DefaultRootWindow(xdisplay_);
      // Held keys then repeat their press without releases in between, so a held combination
      // can be told from a new press.
      XkbSetDetectableAutoRepeat(xdisplay_, True, nullptr);
      gdk_window_add_filter(gdk_get_default_root_window(), &X11Shortcuts::filter, this);
    }
    app_.add_exit_cleanup([this] { ungrab_all(); });
  }

  Status unregister_all() override {
    auto run = [this] {
      std::vector<Entry> gone;
      gone.swap(table_);  // the table and its handlers go first
      for (const auto& e : gone) ungrab(e);
      return Status{};
    };
    return on_loop(run);
  }

  Status register_with_handler(Shortcut shortcut, ShortcutHandler handler) override {
    return on_loop([this, shortcut, handler = std::move(handler)]() -> Status {
      if (!xdisplay_) return error("没有可用的 X11 显示，无法注册全局热键");
      Entry e;
      e.shortcut = shortcut;
      e.handler = handler;
      const char letter[2] = {
          static_cast<char>(std::tolower(static_cast<unsigned char>(shortcut.key))), 0};
      e.keycode = XKeysymToKeycode(xdisplay_, XStringToKeysym(letter));
      if (!e.keycode) return error("键盘上没有这个键");
      e.modifiers = (shortcut.mods & kModCtrl ? ControlMask : 0) |
                    (shortcut.mods & kModAlt ? Mod1Mask : 0) |
                    (shortcut.mods & kModShift ? ShiftMask : 0);
      gdk_x11_display_error_trap_push(display_);
      // Not owner events: while the grab is active the release also comes to the root window,
      // even when one of our own windows has the focus.
      for (unsigned lock : kLockVariants)
        XGrabKey(xdisplay_, e.keycode, e.modifiers | lock, root_, False, GrabModeAsync,
                 GrabModeAsync);
      XSync(xdisplay_, False);
      const int code = gdk_x11_display_error_trap_pop(display_);
      if (code != 0) {
        ungrab(e);  // the variants that did succeed
        if (code == BadAccess)
          return error("X 服务器拒绝该组合键（BadAccess），它已被其它应用占用");
        return error("X 服务器拒绝注册该组合键（错误 " + std::to_string(code) + "）");
      }
      table_.push_back(std::move(e));
      return ok();
    });
  }

 private:
  struct Entry {
    Shortcut shortcut;
    ShortcutHandler handler;
    unsigned keycode = 0;
    unsigned modifiers = 0;
    bool held = false;
  };

  // The system work runs on the loop thread: in place there, otherwise posted and waited for.
  Status on_loop(std::function<Status()> work) {
    if (app_.on_loop_thread()) return work();
    auto done = std::make_shared<std::promise<Status>>();
    auto answer = done->get_future();
    app_.post([work = std::move(work), done] { done->set_value(work()); });
    return answer.get();
  }

  void ungrab(const Entry& e) {
    if (!xdisplay_) return;
    gdk_x11_display_error_trap_push(display_);
    for (unsigned lock : kLockVariants) XUngrabKey(xdisplay_, e.keycode, e.modifiers | lock, root_);
    XSync(xdisplay_, False);
    gdk_x11_display_error_trap_pop_ignored(display_);
  }

  void ungrab_all() {
    std::vector<Entry> gone;
    gone.swap(table_);
    for (const auto& e : gone) ungrab(e);
  }

  static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent*, gpointer self) {
    auto* me = static_cast<X11Shortcuts*>(self);
    const XEvent* ev = static_cast<XEvent*>(xevent);
    if (ev->type != KeyPress && ev->type != KeyRelease) return GDK_FILTER_CONTINUE;
    const XKeyEvent& key = ev->xkey;
    const unsigned mods = key.state & (ControlMask | Mod1Mask | ShiftMask);
    for (std::size_t i = 0; i < me->table_.size(); ++i) {
      Entry& e = me->table_[i];
      if (e.keycode != key.keycode) continue;
      if (ev->type == KeyPress) {
        if (mods != e.modifiers) continue;
        // A combination held down repeats its press; without repeat only the first counts.
        if (e.held && (e.shortcut.mods & kModNoRepeat)) return GDK_FILTER_REMOVE;
        e.held = true;
        auto handler = e.handler;
        const Shortcut s = e.shortcut;
        handler(me->app_, s, KeyState::Pressed);
        return GDK_FILTER_REMOVE;
      }
      // The modifiers may already be up when the key is released.
      if (!e.held) continue;
      e.held = false;
      auto handler = e.handler;
      const Shortcut s = e.shortcut;
      handler(me->app_, s, KeyState::Released);
      return GDK_FILTER_REMOVE;
    }
    return GDK_FILTER_CONTINUE;
  }

  App& app_;
  GdkDisplay* display_ = nullptr;
  Display* xdisplay_ = nullptr;
  ::Window root_ = 0;
  std::vector<Entry> table_;
};

}  // namespace

std::unique_ptr<GlobalShortcuts> create_x11_shortcuts(App& app) {
  return std::make_unique<X11Shortcuts>(app);
}

}  // namespace plat::gtk
