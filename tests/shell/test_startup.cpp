// Start-up on the headless backend: call order, plug-in initialisation, the context thread and
// every way start-up can fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "app_context.h"
#include "platform/headless/headless.h"
#include "run_app.h"
#include "window_state.h"

namespace {

using plat::headless::ProcessExit;
using plat::headless::Recorder;
using plat::headless::RecordingProcess;
using merivane::shell::StartupParts;

// Holds one start-up run. The members build on one another in declaration order: process needs
// recorder, and backend needs both, so keep that order. Tests script recorder, process, backend or
// build first and then call run(), which picks up their current state.
struct Startup {
  Recorder recorder;
  RecordingProcess process{recorder};
  plat::Backend backend = plat::headless::backend(recorder, process);
  std::function<merivane::config::AppContext(merivane::config::PageAssetTable)> build =
      &merivane::config::build_app_context;

  // Runs the whole sequence; answers the exit code.
  int run() {
    // The parts hold pointers to this object's members, so changes a test makes to backend or
    // process before run() take effect. The context builder goes in by assignment from build.
    StartupParts parts;
    parts.backend = &backend;
    parts.process = &process;
    parts.page_assets = &merivane::config::embedded_page_assets;
    parts.build_context = build;
    try {
      merivane::shell::run_app_with(parts);
    } catch (const ProcessExit& e) {
      // The recording process throws ProcessExit in place of ending the test program, so the exit
      // code arrives here by stack unwinding.
      return e.code;
    }
    // run_app_with has to end through the process object. A plain return counts as a failure, and
    // -1 matches none of the exit codes the tests expect.
    ADD_FAILURE() << "run_app_with returned";
    return -1;
  }

  bool logged(std::string_view line) const {
    // The local variable keeps one log alive for the search, so begin() and end() belong to the
    // same container.
    auto log = recorder.log();
    return std::find(log.begin(), log.end(), line) != log.end();
  }
  bool any_starting(std::string_view prefix) const {
    return !recorder.lines_starting(prefix).empty();
  }
};

TEST(Startup, AssemblesTheShellInOrderAndEndsInsideTheLoop) {
  Startup s;
  // while_running is the test's hook into the running loop. Without an exit request from it,
  // nothing in this test would ask the loop to end.
  s.recorder.while_running = [](plat::App& app) { app.request_exit(0); };
  EXPECT_EQ(s.run(), 0);

  // The order carries the rules. Plug-ins are initialised in the order they were added, the
  // context thread is joined before build_and_run, and the window exists before the setup hook.
  // The stack size 8388608 is 8 * 1024 * 1024 bytes, or 8 MiB.
  const std::vector<std::string> expected = {
      "create_app_builder",
      "add_plugin http",
      "add_plugin notification",
      "opener take_over_page_links=true",
      "add_plugin opener",
      "add_plugin dialog",
      "add_plugin fs",
      "set_invoke_handler",
      "set_setup_hook",
      "add_plugin global-shortcut",
      "spawn context-build stack=8388608",
      "join",
      "build_and_run",
      "builtin plugins",
      "init http",
      "init notification",
      "init opener",
      "init dialog",
      "init fs",
      "init global-shortcut",
      "loop ready",
      "window main created url=index.html title=Merivane",
      "setup",
  };
  // What the setup hook itself does is its own business; start-up ends with the exit request.
  const auto log = s.recorder.log();
  const auto setup = std::find(log.begin(), log.end(), "setup");
  // Everything below does iterator arithmetic on setup, so the test must stop here if the line was
  // not logged.
  ASSERT_NE(setup, log.end());
  EXPECT_EQ(std::vector<std::string>(log.begin(), setup + 1), expected);
  // The distance counts the "setup" line itself, so 4 means at least three lines follow it and the
  // slice of the last three cannot overlap the expected list.
  ASSERT_GE(log.end() - setup, 4);
  EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()),
            (std::vector<std::string>{"request_exit 0", "cleanup_before_exit", "exit 0"}));
  EXPECT_TRUE(s.process.stderr_lines().empty());
}

TEST(Startup, FailingPluginStopsTheBuildWithExit101AndNoWindow) {
  Startup s;
  // The key names the operation as it appears in the log and the value becomes its error text. The
  // failing operation is still logged, which is why "init notification" is expected below.
  s.recorder.fail["init notification"] = "no notification service";
  EXPECT_EQ(s.run(), 101);

  EXPECT_TRUE(s.logged("init http"));
  EXPECT_TRUE(s.logged("init notification"));
  // Initialisation stops at the first failure, so the plug-ins added after notification are not
  // reached.
  for (const char* later : {"init opener", "init dialog", "init fs", "init global-shortcut"})
    EXPECT_FALSE(s.logged(later)) << later;
  EXPECT_FALSE(s.any_starting("window "));
  EXPECT_FALSE(s.logged("setup"));
  // The line is built in layers: the failing thread, the fatal text for the application, the
  // plug-in's name and last the plug-in's own error.
  EXPECT_EQ(s.process.stderr_lines(),
            std::vector<std::string>{
                "thread 'main' failed: error while running merivane-shell application: plugin "
                "notification: no notification service"});
}

TEST(Startup, FailingContextBuildWritesThreadReportThenFixedLine) {
  Startup s;
  // The error is thrown on the context thread, so the first report names 'context-build' and not
  // 'main'. The fixed line follows as a second, separate line.
  s.build = [](merivane::config::PageAssetTable) -> merivane::config::AppContext {
    throw plat::FatalError("failed to parse the package version");
  };
  EXPECT_EQ(s.run(), 101);

  EXPECT_EQ(s.process.stderr_lines(),
            (std::vector<std::string>{
                "thread 'context-build' failed: failed to parse the package version",
                std::string(merivane::shell::kContextFailedLine)}));
  // The application is built only from a finished context, so after this failure there is no
  // build, no window and no plug-in initialisation.
  EXPECT_FALSE(s.logged("build_and_run"));
  EXPECT_FALSE(s.any_starting("window "));
  EXPECT_FALSE(s.any_starting("init "));
}

TEST(Startup, ContextThreadThatCannotStartIsFatal) {
  Startup s;
  // The fake process refuses to spawn with this text. The expected message ends with it and gives
  // the requested stack as 8MiB, the same size the log shows as 8388608.
  s.process.spawn_error = "Resource temporarily unavailable";
  EXPECT_EQ(s.run(), 101);
  EXPECT_EQ(s.process.stderr_lines(),
            std::vector<std::string>{"thread 'main' failed: unable to create thread with 8MiB "
                                     "stack: Resource temporarily unavailable"});
  EXPECT_FALSE(s.logged("build_and_run"));
}

TEST(Startup, ContextIsBuiltOffTheMainThread) {
  Startup s;
  std::thread::id built_on;
  // The wrapper notes its thread and then builds the real context, so the rest of start-up runs as
  // usual. Capturing built_on by reference works because the context thread is joined before run()
  // ends.
  s.build = [&built_on](merivane::config::PageAssetTable t) {
    built_on = std::this_thread::get_id();
    return merivane::config::build_app_context(t);
  };
  s.recorder.while_running = [](plat::App& app) { app.request_exit(0); };
  EXPECT_EQ(s.run(), 0);
  EXPECT_NE(built_on, std::this_thread::get_id());
}

TEST(Startup, StartedOffTheMainThreadFailsBeforeAnyWindow) {
  Startup s;
  int code = -1;
  // The whole sequence runs on a second thread. join() orders the write to code before the read
  // below, and run() catches ProcessExit there, since an exception leaving a std::thread function
  // would terminate the program.
  std::thread other([&] { code = s.run(); });
  other.join();
  EXPECT_EQ(code, 101);
  EXPECT_FALSE(s.any_starting("window "));
  EXPECT_FALSE(s.any_starting("init "));
  // The size is asserted first because the next line indexes element 0. Only the words "main
  // thread" are checked, so the message can be reworded around them.
  ASSERT_EQ(s.process.stderr_lines().size(), 1u);
  EXPECT_NE(s.process.stderr_lines()[0].find("main thread"), std::string::npos);
}

// Wraps the headless builder to look at the app when the setup hook runs.
class WatchingBuilder : public plat::AppBuilder {
 public:
  // Takes ownership of the real builder. All four calls are passed on to it, and only the setup
  // hook is changed on the way.
  WatchingBuilder(std::unique_ptr<plat::AppBuilder> inner, std::function<void(plat::App&)> watch)
      : inner_(std::move(inner)), watch_(std::move(watch)) {}
  void add_plugin(std::unique_ptr<plat::Plugin> p) override { inner_->add_plugin(std::move(p)); }
  void set_invoke_handler(plat::InvokeHandler h) override { inner_->set_invoke_handler(std::move(h)); }
  void set_setup_hook(plat::SetupHook hook) override {
    // The watcher runs before the program's own hook, so it sees the app as that hook finds it.
    // The hook's status is returned unchanged, and watch_ is copied so that the lambda does not
    // depend on this builder's lifetime.
    inner_->set_setup_hook([hook = std::move(hook), watch = watch_](plat::App& app) {
      watch(app);
      return hook(app);
    });
  }
  plat::Status build_and_run(merivane::config::AppContext ctx) override {
    return inner_->build_and_run(std::move(ctx));
  }

 private:
  std::unique_ptr<plat::AppBuilder> inner_;
  std::function<void(plat::App&)> watch_;
};

TEST(Startup, WindowMainExistsWhenTheSetupHookRuns) {
  Startup s;
  bool window_at_setup = false;
  std::string title;
  // Keeps the original factory before the member is overwritten. The lambda below must capture
  // this copy by value; calling s.backend.create_app_builder from inside it would call the lambda
  // itself again.
  auto make = s.backend.create_app_builder;
  s.backend.create_app_builder = [&, make] {
    return std::make_unique<WatchingBuilder>(make(), [&](plat::App& app) {
      auto w = app.get_webview_window("main");
      window_at_setup = w != nullptr;
      // The title is read only when the window exists. A missing window then shows up as a failed
      // expectation, not as a null access.
      if (w) title = w->title().value();
    });
  };
  s.recorder.while_running = [](plat::App& app) { app.request_exit(0); };
  EXPECT_EQ(s.run(), 0);
  EXPECT_TRUE(window_at_setup);
  EXPECT_EQ(title, "Merivane");
}

TEST(Startup, ExitRequestEndsTheProcessWithItsCode) {
  Startup s;
  s.recorder.while_running = [](plat::App& app) {
    // Both requests are posted, so they run as loop tasks in this order and the first one fixes
    // the code at 0.
    app.post([&app] { app.request_exit(0); });
    app.post([&app] { app.request_exit(3); });  // a second request does not change the code
  };
  EXPECT_EQ(s.run(), 0);
}

TEST(Startup, ExitCleanupRunsAfterTheLoopAndBeforeTheExit) {
  Startup s;
  s.recorder.while_running = [&s](plat::App& app) {
    // Cleanups run in the order they were added, after "cleanup_before_exit" and before the
    // process exit. The recorded lines make that position visible in the log.
    app.add_exit_cleanup([&s] { s.recorder.record("tray removed"); });
    app.add_exit_cleanup([&s] { s.recorder.record("keys released"); });
    app.request_exit(0);
  };
  EXPECT_EQ(s.run(), 0);
  auto log = s.recorder.log();
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(log.end() - 4, log.end()),
            (std::vector<std::string>{"cleanup_before_exit", "tray removed", "keys released",
                                      "exit 0"}));
}

TEST(Startup, ClosingTheLastWindowEndsTheProgram) {
  Startup s;
  // With close-to-quit off the close rules would only hide the window.
  merivane::shell::close_to_quit.store(true);
  // No exit is requested here. The program ends with 0 because its only window is destroyed.
  s.recorder.while_running = [](plat::App& app) {
    app.get_webview_window("main")->request_close();
  };
  EXPECT_EQ(s.run(), 0);
  // close_to_quit is shared by the whole test program, so it goes back to false for the tests that
  // follow.
  merivane::shell::close_to_quit.store(false);
  EXPECT_TRUE(s.logged("destroyed main"));
}

// The bridge's routing as the loop sees it: plug-in commands behind the permission check, the
// program's commands through its handler, everything answered.
TEST(Startup, InvocationsAreAnsweredThroughRouting) {
  struct Answer {
    std::optional<plat::Json> value;
    std::optional<std::string> error;
  };
  struct Capture : plat::Reply {
    // Points into the answers vector of the test, which has to outlive the reply.
    Answer* out;
    explicit Capture(Answer* a) : out(a) {}
    void resolve(const plat::Json& v) override { out->value = v; }
    void reject(std::string t) override { out->error = std::move(t); }
  };
  struct Case {
    std::string command;
    plat::Json args;
    bool local;
    std::optional<plat::Json> value;
    std::optional<std::string> error;  // prefix
  };
  const std::vector<Case> cases = {
      {"plugin:app|version", plat::Json::object(), true, plat::Json("0.1.1"), std::nullopt},
      {"plugin:app|name", plat::Json::object(), true, plat::Json("Merivane"), std::nullopt},
      {"plugin:app|identifier", plat::Json::object(), true, plat::Json("com.merivane.desk"),
       std::nullopt},
      {"set_close_to_quit", {{"enabled", false}}, true, plat::Json(nullptr), std::nullopt},
      {"no_such_command", plat::Json::object(), true, std::nullopt,
       std::string("command no_such_command not found")},
      // A page that is not our own may not reach the plug-ins; the six commands stay open.
      {"plugin:app|version", plat::Json::object(), false, std::nullopt, std::string("")},
      {"set_close_to_quit", {{"enabled", false}}, false, plat::Json(nullptr), std::nullopt},
      // A key the permissions do not grant is refused.
      {"plugin:window|set_focus", plat::Json::object(), true, std::nullopt, std::string("")},
  };
  Startup s;
  // Sized once and not grown afterwards, because each Capture keeps a pointer to its element and a
  // reallocation would leave those pointers dangling.
  std::vector<Answer> answers(cases.size());
  s.recorder.while_running = [&](plat::App& app) {
    auto& headless = static_cast<plat::headless::HeadlessApp&>(app);
    for (std::size_t i = 0; i < cases.size(); ++i) {
      plat::Invocation inv;
      inv.command = cases[i].command;
      inv.args = cases[i].args;
      inv.window = app.get_webview_window("main");
      inv.webview_label = "main";
      inv.local_page = cases[i].local;
      inv.reply = std::make_shared<Capture>(&answers[i]);
      headless.route(std::move(inv));
    }
    // The exit is requested only after all the cases have been routed. The answers are compared
    // once run() has returned.
    app.request_exit(0);
  };
  EXPECT_EQ(s.run(), 0);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].command + (cases[i].local ? " (local)" : " (foreign)"));
    // Unequal flags mean exactly one of value and error is set. An invocation left unanswered
    // gives false and false and fails here, as does one that got both.
    EXPECT_TRUE(answers[i].value.has_value() != answers[i].error.has_value());
    if (cases[i].value) {
      EXPECT_EQ(answers[i].value, cases[i].value);
    } else {
      ASSERT_TRUE(answers[i].error.has_value());
      EXPECT_TRUE(answers[i].error->starts_with(*cases[i].error)) << *answers[i].error;
    }
  }
}

// One real death: the process really ends with 101 after the two lines.
TEST(StartupDeathTest, FailedContextBuildEndsTheProcessWith101) {
  // The threadsafe style runs the test binary again for the child instead of only forking. That
  // matters because the statement under test starts a thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The statement uses the system process object, so a real exit happens, but in the child only.
  // The pattern is matched against the child's stderr and requires the thread report to come
  // before the fixed line.
  EXPECT_EXIT(
      {
        Recorder recorder;
        plat::Backend backend = plat::headless::backend(recorder, plat::system_process());
        StartupParts parts;
        parts.backend = &backend;
        parts.process = &plat::system_process();
        parts.page_assets = &merivane::config::embedded_page_assets;
        parts.build_context = [](merivane::config::PageAssetTable) -> merivane::config::AppContext {
          throw plat::FatalError("broken context");
        };
        merivane::shell::run_app_with(parts);
      },
      testing::ExitedWithCode(101),
      "thread 'context-build' failed: broken context\n.*failed while it was being created");
}

}  // namespace
