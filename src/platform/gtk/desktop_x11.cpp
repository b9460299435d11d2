/*
 * Answers window-system questions over two separate X connections. Finding the desktop window,
 * styles, owners and stacking use the display GDK has opened, with error traps around raw Xlib
 * requests on windows that may vanish. Cursor position and coordinate translation use a private
 * XCB connection behind a mutex, so they share no connection state with GDK. Either connection may
 * be missing, and the methods then return an empty, zero or false result or do nothing.
 */
#include "platform/gtk/window_behaviours.h"

// clang-format off
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <xcb/xcb.h>
// Xlib's macros would shadow the layer's names.
#undef Status
#undef None
#undef Bool
// clang-format on

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

namespace plat::gtk {
namespace {

// _MOTIF_WM_HINTS: flags, functions, decorations, input mode, status.
constexpr unsigned long kMwmHintsFunctions = 1;
constexpr unsigned long kMwmFuncAll = 1;
constexpr unsigned long kMwmFuncMinimize = 8;
// Without a Motif hint every function is allowed; this bit marks a style read from a hint.
constexpr std::intptr_t kStyleBase = 0x10000000;

// Kept per thread, so a caller must read it on the thread that ran find_desktop_host, which resets
// it at each call.
thread_local std::uint32_t last_error_code = 0;

class X11Desktop : public DesktopWindowing {
 public:
  X11Desktop() {
    display_ = gdk_display_get_default();
    if (display_ && GDK_IS_X11_DISPLAY(display_))
      xdisplay_ = gdk_x11_display_get_xdisplay(display_);
    const char* name = xdisplay_ ? DisplayString(xdisplay_) : nullptr;
    // With a null name XCB falls back to the DISPLAY variable.
    xcb_ = xcb_connect(name, nullptr);
    // XCB returns a connection object even when connecting fails, and that object must still be
    // released. Setting the pointer to null lets later calls test it alone.
    if (xcb_ && xcb_connection_has_error(xcb_)) {
      xcb_disconnect(xcb_);
      xcb_ = nullptr;
    }
    if (xcb_) {
      const xcb_setup_t* setup = xcb_get_setup(xcb_);
      xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
      xcb_root_ = it.data ? it.data->root : 0;
    }
  }

  NativeWindow find_desktop_host() override {
    last_error_code = 0;
    if (!xdisplay_) {
      // This tells a missing display apart from a search that found nothing: both return an empty
      // window, but the latter leaves the code at 0.
      last_error_code = ENXIO;
      return {};
    }
    const ::Window root = DefaultRootWindow(xdisplay_);
    // Managed windows come first, then the root's direct children. The second list catches desktop
    // windows that the window manager does not list, and the first catches clients that sit inside
    // a frame and so are not children of the root.
    std::vector<::Window> candidates = client_list(root);
    ::Window parent = 0, root_return = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    // A window can be destroyed between being listed and being queried. Without the trap, the
    // resulting X error would reach GDK's handler and end the program.
    gdk_x11_display_error_trap_push(display_);
    if (XQueryTree(xdisplay_, root, &root_return, &parent, &children, &count)) {
      candidates.insert(candidates.end(), children, children + count);
      if (children) XFree(children);
    }
    NativeWindow found;
    for (::Window w : candidates) {
      if (is_desktop(w)) {
        found = NativeWindow{w};
        break;
      }
    }
    gdk_x11_display_error_trap_pop_ignored(display_);
    return found;
  }

  std::uint32_t last_error() override { return last_error_code; }

  std::optional<std::string> system_message(std::uint32_t hresult) override {
    // Only the low 16 bits are used, as an errno value: 0x80070005 gives 5, which is EIO on Linux.
    const int code = static_cast<int>(hresult & 0xFFFFu);
    char buf[256];
    // This is the GNU form of strerror_r, which may return a static string and leave buf
    // untouched, so the returned pointer is what counts.
    const char* text = strerror_r(code, buf, sizeof buf);
    if (!text || std::string_view(text).starts_with("Unknown error")) return std::nullopt;
    return std::string(text);
  }

  // Returns 0 only without an X display; otherwise kStyleBase keeps the result non-zero even when
  // minimising is not allowed.
  std::intptr_t get_style(NativeWindow w) override {
    if (!xdisplay_) return 0;
    const Atom hints_atom = XInternAtom(xdisplay_, "_MOTIF_WM_HINTS", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    bool minimise = true;
    gdk_x11_display_error_trap_push(display_);
    if (XGetWindowProperty(xdisplay_, static_cast<::Window>(w.id), hints_atom, 0, 5, False,
                           AnyPropertyType, &type, &format, &items, &after, &data) == Success &&
        data && format == 32 && items >= 2) {
      // Xlib delivers format 32 data as an array of unsigned long, even where a long has 64 bits,
      // so the words must not be read as 32-bit integers.
      const auto* words = reinterpret_cast<unsigned long*>(data);
      if (words[0] & kMwmHintsFunctions) {
        // For example, 9 (all plus minimise) means everything except minimise and gives false,
        // while 8 alone gives true and 1 alone gives true.
        const unsigned long functions = words[1];
        // With "all" set, the other bits name the functions taken away.
        minimise = (functions & kMwmFuncAll) ? !(functions & kMwmFuncMinimize)
                                             : (functions & kMwmFuncMinimize) != 0;
      }
    }
    if (data) XFree(data);
    gdk_x11_display_error_trap_pop_ignored(display_);
    return kStyleBase | (minimise ? kStyleMinimizeBox : 0);
  }

  // Only the minimise bit of the style has an effect. Windows that GDK does not know are left
  // alone, whereas get_style can read any window by its id.
  void set_style(NativeWindow w, std::intptr_t style) override {
    GdkWindow* gw = lookup(w);
    if (!gw) return;
    const bool minimise = (style & kStyleMinimizeBox) != 0;
    // GDK follows the same inverted rule as the hint: with GDK_FUNC_ALL set, the added minimise
    // flag takes that function away.
    gdk_window_set_functions(
        gw, minimise ? GDK_FUNC_ALL : static_cast<GdkWMFunction>(GDK_FUNC_ALL | GDK_FUNC_MINIMIZE));
    gdk_display_flush(display_);
  }

  NativeWindow get_owner(NativeWindow w) override {
    if (!xdisplay_) return {};
    ::Window owner = 0;
    gdk_x11_display_error_trap_push(display_);
    const bool has = XGetTransientForHint(xdisplay_, static_cast<::Window>(w.id), &owner);
    gdk_x11_display_error_trap_pop_ignored(display_);
    return has ? NativeWindow{owner} : NativeWindow{};
  }

  void set_owner(NativeWindow w, NativeWindow owner) override {
    if (!xdisplay_) return;
    gdk_x11_display_error_trap_push(display_);
    // An empty owner removes the property altogether, so get_owner then reports no owner.
    if (owner)
      XSetTransientForHint(xdisplay_, static_cast<::Window>(w.id), static_cast<::Window>(owner.id));
    else
      XDeleteProperty(xdisplay_, static_cast<::Window>(w.id), XA_WM_TRANSIENT_FOR);
    // Waits until the server has handled the request, so the change is in place when the method
    // returns.
    XSync(xdisplay_, False);
    gdk_x11_display_error_trap_pop_ignored(display_);
  }

  // The last argument is ignored, and every place other than Bottom clears the keep-below state
  // and raises the window.
  bool set_window_pos(NativeWindow w, ZPlace place, unsigned) override {
    GdkWindow* gw = lookup(w);
    if (!gw) return false;
    if (place == ZPlace::Bottom) {
      gdk_window_set_keep_below(gw, TRUE);
      gdk_window_lower(gw);
    } else {
      gdk_window_set_keep_below(gw, FALSE);
      gdk_window_raise(gw);
    }
    gdk_display_flush(display_);
    return true;
  }

  bool set_foreground(NativeWindow w) override {
    GdkWindow* gw = lookup(w);
    if (!gw) return false;
    gdk_window_raise(gw);
    // A fresh server timestamp is used because window managers may refuse focus requests that
    // carry an old or missing time.
    gdk_window_focus(gw, gdk_x11_get_server_time(gw));
    return true;
  }

  std::optional<Point> cursor_pos() override {
    // The lock is held through the round trip to the server, so concurrent callers wait for one
    // another.
    std::lock_guard lock(xcb_mutex_);
    if (!xcb_) return std::nullopt;
    xcb_generic_error_t* err = nullptr;
    xcb_query_pointer_reply_t* r =
        xcb_query_pointer_reply(xcb_, xcb_query_pointer(xcb_, xcb_root_), &err);
    if (err) free(err);
    if (!r) return std::nullopt;
    Point p{r->root_x, r->root_y};
    free(r);
    return p;
  }

  std::optional<Point> screen_to_client(NativeWindow w, Point screen) override {
    std::lock_guard lock(xcb_mutex_);
    if (!xcb_) return std::nullopt;
    xcb_generic_error_t* err = nullptr;
    xcb_translate_coordinates_reply_t* r = xcb_translate_coordinates_reply(
        xcb_,
        xcb_translate_coordinates(xcb_, xcb_root_, static_cast<xcb_window_t>(w.id),
                                  static_cast<int16_t>(screen.x), static_cast<int16_t>(screen.y)),
        &err);
    if (err) free(err);  // the window is gone: the cursor counts as outside
    if (!r) return std::nullopt;
    // The result is relative to the top-left corner of the window: with that corner at (100, 50),
    // screen point (130, 45) becomes (30, -5).
    Point p{r->dst_x, r->dst_y};
    free(r);
    return p;
  }

 private:
  GdkWindow* lookup(NativeWindow w) {
    if (!display_ || !xdisplay_) return nullptr;
    return gdk_x11_window_lookup_for_display(GDK_X11_DISPLAY(display_),
                                             static_cast<::Window>(w.id));
  }

  std::vector<::Window> client_list(::Window root) {
    std::vector<::Window> out;
    const Atom list = XInternAtom(xdisplay_, "_NET_CLIENT_LIST", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    gdk_x11_display_error_trap_push(display_);
    // The length counts 32-bit units, so at most 4096 window ids are read and any beyond that are
    // left out.
    if (XGetWindowProperty(xdisplay_, root, list, 0, 4096, False, XA_WINDOW, &type, &format, &items,
                           &after, &data) == Success &&
        data && format == 32) {
      const auto* ids = reinterpret_cast<unsigned long*>(data);
      out.assign(ids, ids + items);
    }
    if (data) XFree(data);
    gdk_x11_display_error_trap_pop_ignored(display_);
    return out;
  }

  // Installs no error trap of its own, so the caller must hold one, as find_desktop_host does
  // around its loop.
  bool is_desktop(::Window w) {
    const Atom type_atom = XInternAtom(xdisplay_, "_NET_WM_WINDOW_TYPE", False);
    const Atom desktop = XInternAtom(xdisplay_, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(xdisplay_, w, type_atom, 0, 32, False, XA_ATOM, &type, &format, &items,
                           &after, &data) == Success &&
        data && format == 32) {
      const auto* atoms = reinterpret_cast<unsigned long*>(data);
      // The property is a list of types, so the desktop type counts at any position in it.
      for (unsigned long i = 0; i < items; ++i) found = found || atoms[i] == desktop;
    }
    if (data) XFree(data);
    return found;
  }

  GdkDisplay* display_ = nullptr;
  Display* xdisplay_ = nullptr;
  std::mutex xcb_mutex_;
  xcb_connection_t* xcb_ = nullptr;
  xcb_window_t xcb_root_ = 0;
};

}  // namespace

std::unique_ptr<DesktopWindowing> create_x11_desktop() { return std::make_unique<X11Desktop>(); }

}  // namespace plat::gtk
