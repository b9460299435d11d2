/*
 * Starts the program through its usual start-up parts, but with the backend's builder factory
 * swapped for one that returns a wrapper. The wrapper forwards each call to the real builder and
 * slips the probe in on the way: plug-ins may be wrapped, the report command is intercepted, and
 * the script is evaluated on page load. One immutable probe is shared by the factory, the wrapper
 * and its callbacks.
 */
#include "probe_host.h"

#include <utility>

#include "app_context.h"

namespace test_support {

namespace {

// Puts the probe in place without touching the program's own hook and handler.
class ProbingBuilder : public plat::AppBuilder {
 public:
  ProbingBuilder(std::unique_ptr<plat::AppBuilder> inner, std::shared_ptr<const Probe> probe)
      : inner_(std::move(inner)), probe_(std::move(probe)) {}

  void add_plugin(std::unique_ptr<plat::Plugin> p) override {
    if (p && probe_->wrap_plugin) p = probe_->wrap_plugin(std::move(p));
    inner_->add_plugin(std::move(p));
  }

  void set_invoke_handler(plat::InvokeHandler handler) override {
    inner_->set_invoke_handler([handler, probe = probe_](plat::App& app, plat::Invocation&& inv) {
      // The invocation is moved only on this branch, so on_report below still gets it intact.
      if (inv.command != probe->report_command) return handler(app, std::move(inv));
      probe->on_report(app, inv);
      return true;
    });
  }

  void set_setup_hook(plat::SetupHook hook) override {
    inner_->set_setup_hook([hook, probe = probe_](plat::App& app) {
      if (auto window = app.get_webview_window("main")) {
        if (probe->on_window) probe->on_window();
        // A strong pointer in the window's own callback would keep the window alive through
        // itself.
        std::weak_ptr<plat::Window> weak = window;
        window->on_event([weak, probe](plat::WindowEvent& e) {
          if (e.kind != plat::WindowEvent::Kind::PageLoaded) return;
          if (auto w = weak.lock()) w->evaluate_script(probe->script);
        });
      }
      return hook(app);
    });
  }

  plat::Status build_and_run(merivane::config::AppContext context) override {
    return inner_->build_and_run(std::move(context));
  }

 private:
  std::unique_ptr<plat::AppBuilder> inner_;
  std::shared_ptr<const Probe> probe_;
};

}  // namespace

std::string fill_in(std::string script, const std::string& placeholder, const std::string& value) {
  // Without the placeholder the script comes back unchanged.
  if (auto at = script.find(placeholder); at != std::string::npos)
    script.replace(at, placeholder.size(), value);
  return script;
}

void run_probe_host(Probe probe) {
  auto shared = std::make_shared<const Probe>(std::move(probe));
  plat::Process& process = plat::system_process();
  plat::Backend backend = merivane::shell::desktop_backend(process);
  // Copied out first, because the assignment below overwrites the factory that the wrapper still
  // needs.
  auto make_builder = backend.create_app_builder;
  backend.create_app_builder = [make_builder, shared] {
    return std::make_unique<ProbingBuilder>(make_builder(), shared);
  };

  merivane::shell::StartupParts parts;
  // These pointers refer to locals, which must stay alive while the program runs.
  parts.backend = &backend;
  parts.process = &process;
  parts.page_assets = &merivane::config::embedded_page_assets;
  parts.build_context = &merivane::config::build_app_context;
  merivane::shell::run_app_with(parts);
}

}  // namespace test_support
