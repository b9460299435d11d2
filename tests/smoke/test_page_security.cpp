// The page security on the real desktop backend: WebKit enforces the served policy, and the
// page's commands pass the permission check through the real bridge.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

#include "app_context.h"
#include "assets.h"
#include "commands.h"
#include "csp.h"
#include "platform/gtk/backend.h"
#include "plugins.h"

namespace mc = merivane::config;

namespace {

// Runs inside the page once it has loaded; reports through an own command.
std::string probe_script(int port) {
  // The raw string is closed and reopened at two places so that the port lands in both loopback
  // addresses. The violation listener goes in before the inline script and the unlisted fetch,
  // because an event fired earlier would be lost, and the 300 ms pause before the report leaves
  // time for late ones. Each request catches its own failure, so a refusal becomes a finding and
  // the later steps still run.
  return R"JS(
(async () => {
  const r = { violations: [] };
  document.addEventListener('securitypolicyviolation',
      (e) => r.violations.push(e.violatedDirective + ' ' + e.blockedURI));
  const inv = window.__MERIVANE_INTERNALS__.invoke;
  try {
    const own = await fetch('/index.html');
    r.csp = own.headers.get('content-security-policy');
  } catch (e) { r.csp = 'fetch failed: ' + e; }
  window.__inlineRan = false;
  const s = document.createElement('script');
  s.textContent = 'window.__inlineRan = true;';
  document.head.appendChild(s);
  r.inline = window.__inlineRan ? 'ran' : 'blocked';
  try { await fetch('https://unlisted.example.invalid/probe'); r.unlisted = 'loaded'; }
  catch (e) { r.unlisted = 'refused'; }
  // Reported, not asserted: with upgrade-insecure-requests WebKit sends plain-HTTP loopback
  // requests as HTTPS. The page's own traffic to the sync server goes through the HTTP plug-in.
  try {
    const res = await fetch('http://127.0.0.1:)JS" +
         std::to_string(port) + R"JS(/cors');
    r.loopback = res.status + ' ' + (await res.text());
  } catch (e) { r.loopback = 'failed: ' + e; }
  try { r.version = await inv('plugin:app|version'); } catch (e) { r.version = 'error: ' + e; }
  try { await inv('plugin:window|set_focus'); r.setFocus = 'admitted'; }
  catch (e) { r.setFocus = 'refused'; }
  try {
    const rid = await inv('plugin:http|fetch', { clientConfig: { method: 'POST',
        url: 'http://127.0.0.1:)JS" +
         std::to_string(port) + R"JS(/echo', headers: [['X-Probe', 'p']],
        data: btoa('ping') } });
    const head = await inv('plugin:http|fetch_send', { rid });
    const body = await inv('plugin:http|fetch_read_body', { rid });
    r.shellHttp = head.status + ' ' + atob(body.data);
  } catch (e) { r.shellHttp = 'error: ' + e; }
  try { await inv('plugin:http|fetch', { clientConfig: { method: 'GET',
        url: 'https://unlisted.example.invalid/', headers: [], data: null } });
    r.shellOutOfScope = 'admitted';
  } catch (e) { r.shellOutOfScope = 'refused'; }
  await new Promise((ok) => setTimeout(ok, 300));
  inv('smoke_report', { report: JSON.stringify(r) });
})();
)JS";
}

// Leaves only by ending the process, and the exit code tells how: 0 after a report, 3 after the
// timeout, 4 if the application's build_and_run returns.
[[noreturn]] void run_desktop_probe() {
  httplib::Server server;
  // The page has another origin than this server, so without the header the script could not read
  // the answer.
  server.Get("/cors", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Access-Control-Allow-Origin", "*");
    res.set_content("hello", "text/plain");
  });
  // With X-Probe "p" and body "ping" the answer is 202 and "pping", so one finding shows that
  // method, header, body and status all came through the plug-in.
  server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.status = 202;
    res.set_content(req.get_header_value("X-Probe") + req.body, "text/plain");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  // The detached thread keeps a reference to a local variable. That holds because this function
  // never returns; if it ever did, the server would have to be stopped and the thread joined
  // first.
  std::thread([&server] { server.listen_after_bind(); }).detach();

  plat::Process& process = plat::system_process();
  auto builder = plat::gtk::create_app_builder(process, &merivane::plugins::make_core_plugins);
  builder->add_plugin(merivane::plugins::make_http_plugin());
  builder->set_invoke_handler([](plat::App& app, plat::Invocation&& inv) {
    if (inv.command != "smoke_report")
      return merivane::shell::dispatch_app_command(app, std::move(inv));
    // Read into a sorted object: the findings are printed, and expected below, in name order.
    const auto report = nlohmann::json::parse(inv.args.at("report").get<std::string>());
    // The expected policy is computed from the same embedded table the application is built with,
    // so changed page scripts alter both sides together.
    const auto table = mc::embedded_page_assets();
    const auto hashes = mc::policy_hashes(table, "/index.html");
    const auto golden = mc::complete_policy(mc::configured_policy(), "", hashes).header;
    std::cerr << "csp=" << (report.value("csp", "") == golden ? "golden" : "DIFFERENT") << "\n";
    if (report.value("csp", "") != golden) {
      std::cerr << "served: " << report.value("csp", "") << "\nexpected: " << golden << "\n";
    }
    // The policy was dealt with above and is skipped here. Strings are printed bare, while other
    // values such as the violations array are printed as JSON.
    for (const auto& [k, v] : report.items()) {
      if (k != "csp")
        std::cerr << k << "=" << (v.is_string() ? v.get<std::string>() : v.dump()) << "\n";
    }
    inv.reply->resolve(nullptr);
    app.request_exit(0);
    return true;
  });
  builder->set_setup_hook([port](plat::App& app) -> plat::Status {
    auto main = app.get_webview_window("main");
    if (!main) return plat::error("no main window");
    // A strong pointer captured in the window's own handler could keep the window alive through
    // itself.
    std::weak_ptr<plat::Window> weak = main;
    main->on_event([weak, port](plat::WindowEvent& e) {
      if (e.kind != plat::WindowEvent::Kind::PageLoaded) return;
      if (auto w = weak.lock()) w->evaluate_script(probe_script(port));
    });
    // Never hang the suite if the page does not answer.
    app.spawn_async([&app] {
      // Exit code 3 differs from the 0 the test expects, so a silent page counts as a failure.
      std::this_thread::sleep_for(std::chrono::seconds(90));
      std::cerr << "probe timed out\n";
      app.post([&app] { app.request_exit(3); });
    });
    return plat::ok();
  });
  auto status = builder->build_and_run(mc::build_app_context(mc::embedded_page_assets()));
  std::cerr << "build failed: " << status.value_or("") << "\n";
  // Skips static destructors and exit handlers, which could otherwise run while the server thread
  // is still active.
  std::_Exit(4);
}

}  // namespace

TEST(PageSecuritySmoke, WebKitEnforcesThePolicyAndTheBridgeThePermissions) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  // The death test runs this body again in a re-executed child: it takes the parent's folder
  // from the environment, so the one folder the parent removes is the only one made.
  const char* inherited = std::getenv("MERIVANE_SMOKE_SECURITY_HOME");
  const std::filesystem::path home =
      inherited ? std::filesystem::path(inherited)
                : std::filesystem::temp_directory_path() /
                      ("merivane-smoke-security-" + std::to_string(::getpid()));
  // Must be set before the death test starts its child. The child has another process id and would
  // otherwise work out a different folder name.
  setenv("MERIVANE_SMOKE_SECURITY_HOME", home.c_str(), 1);
  std::filesystem::create_directories(home);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The fragments must appear on stderr in this order, which is the sorted order of the finding
  // names with the policy line first. The loopback finding is printed but not matched.
  EXPECT_EXIT(run_desktop_probe(), ::testing::ExitedWithCode(0),
              "csp=golden.*"
              "inline=blocked.*"
              "setFocus=refused.*"
              "shellHttp=202 pping.*"
              "shellOutOfScope=refused.*"
              "unlisted=refused.*"
              "version=0.1.1.*"
              "violations=.*script-src.*connect-src https://unlisted.example.invalid");
  // Only the parent gets here, since the child ends inside the statement above. A failed
  // EXPECT_EXIT does not leave the test, so the folder is removed then too.
  std::filesystem::remove_all(home);
}
