// The real start-up sequence on the GTK backend, with a probe in the page: once the page has
// loaded, a script exercises the bridge, the served files and the page's storage and sends its
// findings back as one command, which this program prints as a JSON line and then exits.
//
//   smoke_host write   also stores a mark in localStorage and IndexedDB
//   smoke_host read    only reads the marks
//   smoke_host ready   reports as soon as the page has rendered (for the start-up benchmark)
#include <cstdio>
#include <iostream>
#include <string>

#include "app_context.h"
#include "probe_host.h"

// After the program's headers: Xlib's macros would shadow their names.
#include <X11/Xlib.h>
#undef Status
#undef None
#undef Bool

namespace {

const char* kProbe = R"JS(
(async () => {
  const mode = __MODE__;
  const chunks = __CHUNKS__;
  const shell = window.__MERIVANE_INTERNALS__;
  const r = { mode };
  try {
    const root = document.getElementById('root');
    for (let i = 0; i < 300 && root.childElementCount === 0; i++) {
      await new Promise((ok) => setTimeout(ok, 10));
    }
    r.rendered = root.childElementCount > 0;
    r.location = location.href;
    if (mode === 'ready') { await shell.invoke('smoke_report', r); return; }

    r.bridgeType = typeof shell;
    r.bridgeFrozen = Object.isFrozen(shell);
    r.metadata = shell.metadata;
    r.version = await shell.invoke('plugin:app|version');
    try { await shell.invoke('no_such_command', {}); r.unknown = 'resolved'; } catch (e) { r.unknown = e; }
    r.closeToQuit = await shell.invoke('set_close_to_quit', { enabled: false });

    const page = await fetch('/index.html');
    r.csp = page.headers.get('content-security-policy');
    r.htmlType = page.headers.get('content-type');
    const main = document.querySelector('script[type="module"]').getAttribute('src');
    r.mainScript = main;
    r.jsType = (await fetch(main)).headers.get('content-type');
    r.routeGivesShell = (await (await fetch('/stats')).text()).includes('<div id="root">');
    r.soundBytes = (await (await fetch('bubble.wav')).arrayBuffer()).byteLength;
    r.chunkExports = [];
    for (const c of chunks) {
      const m = await import(c);
      r.chunkExports.push(Object.keys(m).sort().join(','));
    }
    r.chunkExports.sort();

    const db = await new Promise((ok, fail) => {
      const open = indexedDB.open('smoke-db', 1);
      open.onupgradeneeded = () => open.result.createObjectStore('kv');
      open.onsuccess = () => ok(open.result);
      open.onerror = () => fail(open.error);
    });
    const tx = (kind, f) => new Promise((ok, fail) => {
      const t = db.transaction('kv', kind);
      const req = f(t.objectStore('kv'));
      t.oncomplete = () => ok(req.result);
      t.onerror = () => fail(t.error);
    });
    if (mode === 'write') {
      localStorage.setItem('smoke-mark', 'kept');
      await tx('readwrite', (s) => s.put('kept-too', 'mark'));
    }
    r.localStorage = localStorage.getItem('smoke-mark');
    r.indexedDB = (await tx('readonly', (s) => s.get('mark'))) ?? null;
    db.close();
  } catch (e) {
    r.error = String(e && e.stack ? e.stack : e);
  }
  await shell.invoke('smoke_report', r);
})();
)JS";

// The window as the user sees it, added to the probe's findings.
void report_findings(plat::App& app, plat::Invocation& inv) {
  plat::Json report = inv.args;
  if (auto w = app.get_webview_window("main")) {
    report["title"] = w->title().has_value() ? w->title().value() : "";
    report["visible"] = w->is_visible().has_value() && w->is_visible().value();
    if (auto xid = w->native_handle(); xid.has_value()) {
      if (Display* d = XOpenDisplay(nullptr)) {
        XWindowAttributes a{};
        if (XGetWindowAttributes(d, static_cast<Window>(xid.value().id), &a)) {
          report["width"] = a.width;
          report["height"] = a.height;
        }
        XCloseDisplay(d);
      }
    }
  }
  std::cout << report.dump() << std::endl;
  inv.reply->resolve(nullptr);
  app.request_exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "ready";

  // The four plug-in binding chunks: every script but the one the page shell names.
  const auto table = merivane::config::embedded_page_assets();
  auto shell = merivane::config::find_asset(table, "/index.html");
  const std::string shell_text = shell ? std::string(shell->begin(), shell->end()) : "";
  plat::Json chunks = plat::Json::array();
  for (const auto& e : merivane::config::list_assets(table)) {
    const std::string key(e.key);
    if (key.ends_with(".js") && shell_text.find("\"" + key + "\"") == std::string::npos)
      chunks.push_back(key);
  }
  std::string probe = test_support::fill_in(kProbe, "__MODE__", plat::Json(mode).dump());
  probe = test_support::fill_in(probe, "__CHUNKS__", chunks.dump());

  test_support::Probe p;
  p.script = std::move(probe);
  p.report_command = "smoke_report";
  p.on_report = report_findings;
  p.on_window = [] { std::cout << "setup-sees-window" << std::endl; };
  test_support::run_probe_host(std::move(p));
}
