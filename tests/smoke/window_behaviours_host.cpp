// The real program on the GTK backend with a probe page element: a pin button at client
// (100, 100), 40 by 40 CSS pixels, that pins and unpins like the page's own, a listener for
// "quick-add", and a report of page clicks. Every finding is printed as one JSON line with the
// window's X id, its client origin on the screen and whether it is visible.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "probe_host.h"

// clang-format off
// After the program's headers: Xlib's macros would shadow their names.
#include <X11/Xlib.h>
#undef Status
#undef None
#undef Bool
// clang-format on

namespace {

const char* kProbe = R"JS(
(async () => {
  const shell = window.__MERIVANE_INTERNALS__;
  const report = (what, extra) => shell.invoke('smoke_event', Object.assign({ what }, extra || {}));
  const btn = document.createElement('div');
  btn.style.cssText = 'position:fixed;left:100px;top:100px;width:40px;height:40px;' +
    'background:#c33;z-index:2147483647';
  document.documentElement.appendChild(btn);
  let pinned = false;
  let closeOnNextClick = false;
  const rect = () => {
    const r = btn.getBoundingClientRect(), d = window.devicePixelRatio;
    return { x: Math.round(r.left * d), y: Math.round(r.top * d),
             width: Math.round(r.width * d), height: Math.round(r.height * d) };
  };
  btn.addEventListener('mousedown', (e) => e.stopPropagation(), true);
  btn.addEventListener('click', async () => {
    try {
      await shell.invoke('pin_to_desktop', pinned ? { pinned: false } : { pinned: true, btn: rect() });
      pinned = !pinned;
      closeOnNextClick = !pinned;
      await report(pinned ? 'pinned' : 'unpinned');
    } catch (err) {
      await report('pin-failed', { error: String(err) });
    }
  });
  document.addEventListener('mousedown', async (e) => {
    if (e.target === btn) return;
    await report('page-click', { x: e.clientX, y: e.clientY });
    if (closeOnNextClick) {
      closeOnNextClick = false;
      await shell.invoke('plugin:window|close');
      await report('closed');
    }
  }, true);
  const id = shell.transformCallback(() => report('quick-add'));
  await shell.invoke('plugin:event|listen', { event: 'quick-add', handler: id });
  await report('ready');
})();
)JS";

// Adds where the window is and whether it shows to the probe's finding.
void report_finding(plat::App& app, plat::Invocation& inv) {
  plat::Json report = inv.args;
  if (auto w = app.get_webview_window("main")) {
    report["visible"] = w->is_visible().has_value() && w->is_visible().value();
    if (auto xid = w->native_handle(); xid.has_value()) {
      report["xid"] = xid.value().id;
      if (Display* d = XOpenDisplay(nullptr)) {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(d, static_cast<Window>(xid.value().id), DefaultRootWindow(d), 0, 0,
                              &x, &y, &child);
        report["origin"] = {x, y};
        XCloseDisplay(d);
      }
    }
  }
  std::cout << report.dump() << std::endl;
  inv.reply->resolve(nullptr);
  // For the tray test: start hidden, as after closing the window to the tray.
  if (report.value("what", "") == "ready" && std::getenv("SMOKE_HIDE_WHEN_READY")) {
    if (auto w = app.get_webview_window("main")) (void)w->request_close();
  }
}

}  // namespace

int main() {
  test_support::Probe p;
  p.script = kProbe;
  p.report_command = "smoke_event";
  p.on_report = report_finding;
  test_support::run_probe_host(std::move(p));
}
