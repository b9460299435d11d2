/*
 * Assembles the GTK application and runs it to its end. The builder only stores plug-ins, the
 * invoke handler and the setup hook; build_and_run then creates the app, initialises the plug-ins,
 * connects the router and enters the GTK main loop. Windows, page assets and the setup hook wait
 * for an idle callback inside that loop. Failures reported as a Status can come back only before
 * the loop starts, because afterwards the function ends the process instead of returning.
 */
#include "platform/gtk/backend.h"

#include "platform/core/plugins.h"
#include "platform/core/router.h"
#include "platform/gtk/app_gtk.h"

#include <cstdio>
#include <cstdlib>

namespace plat::gtk {
namespace {

class DesktopBuilder : public AppBuilder {
 public:
  DesktopBuilder(Process& process, BuiltinPlugins builtins)
      : process_(process), builtins_(std::move(builtins)) {}

  void add_plugin(std::unique_ptr<Plugin> plugin) override { plugins_.push_back(std::move(plugin)); }
  void set_invoke_handler(InvokeHandler handler) override { handler_ = std::move(handler); }
  void set_setup_hook(SetupHook hook) override { hook_ = std::move(hook); }

  Status build_and_run(config::AppContext context) override {
    if (!process_.on_main_thread())
      process_.fatal("<unnamed>", "the event loop must be created on the main thread");
    // Global hot keys, click-through and the desktop window need X11.
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) {
      const char* display = g_getenv("DISPLAY");
      return error(std::string("cannot open the X11 display ") + (display ? display : "(DISPLAY unset)"));
    }

    app_ = std::make_unique<DesktopApp>(process_, std::move(context));
    // A Status holds a value only on failure, so a true result here is an error to hand back.
    if (auto st = app_->start_web_context()) return st;

    std::vector<std::unique_ptr<Plugin>> all;
    // The order of this list is the order of initialisation: the app module, then the built-ins,
    // then the program's own plug-ins.
    all.push_back(std::make_unique<core::AppModulePlugin>());
    if (builtins_)
      for (auto& p : builtins_()) all.push_back(std::move(p));
    for (auto& p : plugins_) all.push_back(std::move(p));
    plugins_.clear();
    std::vector<Plugin*> order;
    for (auto& p : all) {
      // The first failure stops the start-up; plug-ins later in the list are never initialised.
      if (auto st = p->init(*app_))
        return error("plugin " + std::string(p->name()) + " failed to initialise: " + *st);
      order.push_back(p.get());
    }
    router_ = std::make_unique<core::Router>(app_->context().permissions, handler_);
    router_->set_plugins(order);
    app_->router = router_.get();
    // Moving the vector leaves the plug-in objects where they are, so the raw pointers given to
    // the router stay valid.
    all_plugins_ = std::move(all);

    g_idle_add_full(G_PRIORITY_HIGH, &DesktopBuilder::on_ready, this, nullptr);
    gtk_main();

    // Clean up, then end without static destructors: detached threads may still run.
    app_->cleanup_before_exit();
    int code = app_->exit_code().value_or(0);
    std::fflush(stdout);
    std::fflush(stderr);
    process_.exit_process(code);
    std::abort();  // exit_process does not return
  }

 private:
  static gboolean on_ready(gpointer self) {
    auto* b = static_cast<DesktopBuilder*>(self);
    b->app_->create_windows();
    config::init_page_assets(b->app_->context().assets);
    if (b->hook_) {
      // The hook is moved out and cleared first, so it can run only once.
      auto hook = std::move(b->hook_);
      b->hook_ = nullptr;
      if (auto st = hook(*b->app_)) b->process_.fatal("main", "the setup hook failed: " + *st);
    }
    return G_SOURCE_REMOVE;
  }

  Process& process_;
  BuiltinPlugins builtins_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::vector<std::unique_ptr<Plugin>> all_plugins_;
  InvokeHandler handler_;
  SetupHook hook_;
  std::unique_ptr<DesktopApp> app_;
  std::unique_ptr<core::Router> router_;
};

}  // namespace

std::unique_ptr<AppBuilder> create_app_builder(Process& process, BuiltinPlugins builtins) {
  return std::make_unique<DesktopBuilder>(process, std::move(builtins));
}

}  // namespace plat::gtk
