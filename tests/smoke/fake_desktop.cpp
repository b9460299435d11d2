// A stand-in for the desktop of a desktop environment: one screen-sized window of type
// _NET_WM_WINDOW_TYPE_DESKTOP that prints "click <x> <y>" for every button press it receives.
// With "--hold-alt-shift-c" it also holds that key combination, as another application would.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  const int screen = DefaultScreen(d);
  const Window w = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, DisplayWidth(d, screen),
                                       DisplayHeight(d, screen), 0, BlackPixel(d, screen),
                                       WhitePixel(d, screen));
  const Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
  const Atom desktop = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
  XChangeProperty(d, w, type, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&desktop), 1);
  XSelectInput(d, w, ButtonPressMask | StructureNotifyMask);
  if (argc > 1 && std::strcmp(argv[1], "--hold-alt-shift-c") == 0) {
    XGrabKey(d, XKeysymToKeycode(d, XK_c), Mod1Mask | ShiftMask, RootWindow(d, screen), True,
             GrabModeAsync, GrabModeAsync);
    XSync(d, False);
  }
  XMapWindow(d, w);
  XFlush(d);
  // A window manager that is still starting may drop the map request: ask again until mapped.
  bool mapped = false;
  const int fd = ConnectionNumber(d);
  for (;;) {
    if (!XPending(d)) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 500) == 0 && !mapped) {
        XMapWindow(d, w);
        XFlush(d);
        continue;
      }
    }
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == MapNotify && !mapped) {
      mapped = true;
      std::printf("ready %lu\n", w);
      std::fflush(stdout);
    } else if (e.type == ButtonPress) {
      std::printf("click %d %d\n", e.xbutton.x_root, e.xbutton.y_root);
      std::fflush(stdout);
    }
  }
}
