/*
 * Runs the whole application without a screen, writing each step to a Recorder that tests read
 * back. The builder collects plug-ins and hooks, then build_and_run creates the app, initialises
 * the plug-ins, sets up routing, opens the windows, runs the setup hook and drains a task queue in
 * place of an event loop. Windows report their calls through the app's recorder, and closing the
 * last one requests the exit. Entries in Recorder::fail, looked up by text, turn chosen steps into
 * errors. The process end is an exception, ProcessExit, so a test can catch it and go on.
 */
#include "platform/headless/headless.h"

#include <cstdlib>

#include "platform/core/plugins.h"
#include "platform/core/router.h"

namespace plat::headless {

// ---- Recorder ----

void Recorder::record(std::string line) {
  std::lock_guard lock(mutex_);
  log_.push_back(std::move(line));
}

// Returns a copy made under the lock, so lines_starting and the tests can walk it while other
// threads keep recording.
std::vector<std::string> Recorder::log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::vector<std::string> Recorder::lines_starting(std::string_view prefix) const {
  std::vector<std::string> out;
  for (auto& l : log())
    if (l.starts_with(prefix)) out.push_back(l);
  return out;
}

// ---- RecordingProcess ----

namespace {
// The failed flag is written by the thread and read in join_thread after the join, which orders
// the two accesses. Destroying a std::thread that is still joinable terminates the program, so
// each handle needs a join_thread call before its last reference goes.
struct RecordedThread : ThreadHandle {
  std::thread thread;
  bool failed = false;
};
}  // namespace

RecordingProcess::RecordingProcess(Recorder& recorder)
    : recorder_(recorder), main_thread_(std::this_thread::get_id()) {}

Outcome<std::shared_ptr<ThreadHandle>> RecordingProcess::spawn_thread(ThreadSpec spec,
                                                                      std::function<void()> body) {
  const std::string name = spec.name.value_or("<unnamed>");
  recorder_.record("spawn " + name + " stack=" +
                   (spec.stack_size ? std::to_string(*spec.stack_size) : "default"));
  // The spawn line is already in the log here, so a refused attempt is visible too, but no thread
  // starts.
  if (spawn_error) return Outcome<std::shared_ptr<ThreadHandle>>::err(*spawn_error);
  auto t = std::make_shared<RecordedThread>();
  // The thread holds a plain pointer to the handle's object and does not keep it alive. The caller
  // must hold the handle until the body has ended.
  t->thread = std::thread([this, t = t.get(), name, body = std::move(body)] {
    try {
      body();
    } catch (const std::exception& e) {
      // An exception derived from std::exception ends only this thread: it is reported on the
      // recorded stderr and turns join_thread's result to false, while the process goes on.
      write_stderr_line(fatal_report(name, e.what()));
      t->failed = true;
    }
  });
  return Outcome<std::shared_ptr<ThreadHandle>>::ok(t);
}

bool RecordingProcess::join_thread(const std::shared_ptr<ThreadHandle>& handle) {
  // The cast is unchecked, so the handle must come from spawn_thread. A second join skips the
  // wait, logs "join" again and returns the same result.
  auto* t = static_cast<RecordedThread*>(handle.get());
  if (t->thread.joinable()) t->thread.join();
  recorder_.record("join");
  return !t->failed;
}

void RecordingProcess::sleep_ms(unsigned ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void RecordingProcess::write_stderr_line(std::string_view line) {
  {
    // The inner scope releases mutex_ before the recorder takes its own lock, so the two are never
    // held together here.
    std::lock_guard lock(mutex_);
    stderr_.emplace_back(line);
  }
  recorder_.record("stderr " + std::string(line));
}

void RecordingProcess::exit_process(int code) {
  recorder_.record("exit " + std::to_string(code));
  // Throwing unwinds the stack, so destructors on the way run, unlike with a real process exit.
  // Code in between must let ProcessExit pass, or the program carries on after its end.
  throw ProcessExit{code};
}

void RecordingProcess::fatal(std::string_view thread_name, std::string_view message) {
  write_stderr_line(fatal_report(thread_name, message));
  exit_process(101);
  std::abort();  // exit_process does not return
}

bool RecordingProcess::on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

std::vector<std::string> RecordingProcess::stderr_lines() const {
  std::lock_guard lock(mutex_);
  return stderr_;
}

// ---- HeadlessApp ----

HeadlessApp::HeadlessApp(Recorder& recorder, Process& process,
                         merivane::config::AppContext context)
    : recorder_(recorder),
      process_(process),
      context_(std::move(context)),
      identity_{context_.identity.product_name, context_.identity.version,
                context_.identity.identifier},
      loop_thread_(std::this_thread::get_id()) {}

HeadlessApp::~HeadlessApp() = default;

// Destroyed windows stay in windows_ and are skipped here, so a label can be used again and finds
// the live window.
std::shared_ptr<Window> HeadlessApp::get_webview_window(std::string_view label) {
  for (auto& w : windows_)
    if (w->label() == label && !w->destroyed()) return w;
  return nullptr;
}

Status HeadlessApp::emit_event(std::string_view event, const Json& payload) {
  recorder_.record("emit " + std::string(event) + " " + payload.dump());
  // The key holds the event name without the payload: an entry "emit tick" fails each tick event
  // whatever it carries. emit_event_to looks up no scripted failure.
  if (auto it = recorder_.fail.find("emit " + std::string(event)); it != recorder_.fail.end())
    return error(it->second);
  return ok();
}

Status HeadlessApp::emit_event_to(std::string_view target, std::string_view event,
                                  const Json& payload) {
  recorder_.record("emit_to " + std::string(target) + " " + std::string(event) + " " +
                   payload.dump());
  return ok();
}

std::uint64_t HeadlessApp::listen(std::string_view webview_label, std::string_view event,
                                  std::uint64_t handler_id) {
  return events_.listen(webview_label, event, handler_id);
}

void HeadlessApp::unlisten(std::string_view event, std::uint64_t event_id) {
  events_.unlisten(event, event_id);
}

void HeadlessApp::request_exit(int code) {
  recorder_.record("request_exit " + std::to_string(code));
  // The first code wins. After request_exit(3), closing the last window asks for 0 as well, yet
  // the program still ends with 3. Both requests appear in the log.
  if (!exit_code_) exit_code_ = code;
}

std::optional<RgbaImage> HeadlessApp::default_window_icon() {
  const auto& icon = context_.default_window_icon;
  if (icon.rgba.empty()) return std::nullopt;
  return RgbaImage{icon.width, icon.height, Bytes(icon.rgba.begin(), icon.rgba.end())};
}

const PackageIdentity& HeadlessApp::package() const { return identity_; }

bool HeadlessApp::on_loop_thread() const { return std::this_thread::get_id() == loop_thread_; }

// Only queues the function; it runs when the loop thread reaches it in run_pending. Any thread may
// call this.
void HeadlessApp::post(std::function<void()> fn) {
  std::lock_guard lock(queue_mutex_);
  queue_.push_back(std::move(fn));
}

// The thread is detached and nothing waits for it, so the task must own whatever it uses or be
// sure that it outlives the task.
void HeadlessApp::spawn_async(std::function<void()> task) { std::thread(std::move(task)).detach(); }

void HeadlessApp::save_dialog(SaveDialogRequest request,
                              std::function<void(std::optional<std::string>)> done) {
  recorder_.record("save_dialog " + request.default_path.value_or(""));
  // The scripted answer is copied at the time of the request, so changing it later does not affect
  // this dialog. Going through the queue means done runs after save_dialog has returned, never
  // inside it.
  post([done = std::move(done), answer = recorder_.save_dialog_answer] { done(answer); });
}

Status HeadlessApp::show_notification(const Notification& note) {
  recorder_.record("notify " + note.title + " " + note.body);
  if (auto it = recorder_.fail.find("notify"); it != recorder_.fail.end()) return error(it->second);
  return ok();
}

Status HeadlessApp::open_url(std::string_view url) {
  recorder_.record("open_url " + std::string(url));
  return ok();
}

Process& HeadlessApp::process() { return process_; }

void HeadlessApp::add_exit_cleanup(std::function<void()> cleanup) {
  cleanups_.push_back(std::move(cleanup));
}

void HeadlessApp::run_exit_cleanup() {
  // Taking the list out first means each cleanup runs once, and one that adds another does not
  // disturb the loop. They run in the order they were added.
  auto cleanups = std::move(cleanups_);
  for (auto& c : cleanups) c();
}

// Runs queued tasks in order until the queue is empty, which gives nothing, or an exit code is
// set, which is returned. The code is checked before each task, so tasks queued behind the one
// that requested the exit are left unrun.
std::optional<int> HeadlessApp::run_pending() {
  for (;;) {
    if (exit_code_) return exit_code_;
    std::function<void()> fn;
    {
      std::lock_guard lock(queue_mutex_);
      if (queue_.empty()) return std::nullopt;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    // Called with the lock released, because a task may call post(), which takes the same
    // non-recursive mutex and would otherwise deadlock.
    fn();
  }
}

void HeadlessApp::create_window(const merivane::config::WindowConfig& config) {
  windows_.push_back(std::make_shared<HeadlessWindow>(*this, config.label));
  recorder_.record("window " + config.label + " created url=" + config.url + " title=" +
                   config.title);
}

// The closing window must already be marked destroyed when this is called, or it would count
// itself as left and the exit would not be requested.
void HeadlessApp::forget_window(std::string_view label) {
  events_.forget_webview(label);
  bool any_left = false;
  for (auto& w : windows_)
    if (!w->destroyed()) any_left = true;
  // The last window gone ends the program.
  if (!any_left) request_exit(0);
}

// ---- HeadlessWindow ----

std::string op_name(WindowOp op) {
  switch (op) {
    case WindowOp::Unminimize: return "Unminimize";
    case WindowOp::Show: return "Show";
    case WindowOp::Hide: return "Hide";
    case WindowOp::SetFocus: return "SetFocus";
    case WindowOp::IgnoreCursorEvents: return "IgnoreCursorEvents";
    case WindowOp::AcceptCursorEvents: return "AcceptCursorEvents";
  }
  return "?";
}

HeadlessWindow::HeadlessWindow(HeadlessApp& app, std::string label)
    : app_(app), label_(std::move(label)) {}

// Shared path of the recorded window calls. The text is logged before the checks, so calls on a
// destroyed window show up too. The whole text is also the fail key, such as "minimize main",
// which limits a scripted failure to one window. A Status that holds a value is an error; an empty
// one is success.
Status HeadlessWindow::op(std::string text) {
  app_.recorder().record(text);
  if (destroyed_) return error("window " + label_ + " no longer exists");
  if (auto it = app_.recorder().fail.find(text); it != app_.recorder().fail.end())
    return error(it->second);
  return ok();
}

Status HeadlessWindow::send(WindowOp o) {
  if (!app_.on_loop_thread()) {
    // Off the loop thread the call is queued and reports success at once, so a later failure never
    // reaches this caller. The captured shared pointer keeps the window alive until the task has
    // run.
    app_.post([self = shared_from_this(), o] { self->send(o); });
    return ok();
  }
  auto st = op("send " + label_ + " " + op_name(o));
  // Visibility follows only a successful call, so a scripted failure of Show leaves the window
  // hidden if it was hidden before.
  if (!st) {
    if (o == WindowOp::Show) visible = true;
    if (o == WindowOp::Hide) visible = false;
  }
  return st;
}

Outcome<NativeWindow> HeadlessWindow::native_handle() {
  if (auto st = op("native_handle " + label_)) return Outcome<NativeWindow>::err(*st);
  return Outcome<NativeWindow>::ok(NativeWindow{1});
}

void HeadlessWindow::on_event(WindowEventHandler handler) {
  app_.recorder().record("on_event " + label_);
  handlers_.push_back(std::move(handler));
}

void HeadlessWindow::fire(WindowEvent& event) {
  // A copy is walked because a handler may call on_event, and growing handlers_ during the loop
  // would invalidate its iterators.
  auto handlers = handlers_;
  for (auto& h : handlers) h(event);
}

// Handlers first get CloseRequested and may prevent it; the call then still returns success and
// the window lives on. Otherwise the window is marked destroyed before Destroyed is fired, so
// handlers of that event already find it gone from get_webview_window. forget_window comes last,
// so an exit it requests follows those handlers.
Status HeadlessWindow::request_close() {
  if (auto st = op("request_close " + label_)) return st;
  WindowEvent close;
  close.kind = WindowEvent::Kind::CloseRequested;
  fire(close);
  if (close.close_prevented()) return ok();
  destroyed_ = true;
  visible = false;
  app_.recorder().record("destroyed " + label_);
  WindowEvent gone;
  gone.kind = WindowEvent::Kind::Destroyed;
  fire(gone);
  app_.forget_window(label_);
  return ok();
}

Status HeadlessWindow::minimize() { return op("minimize " + label_); }
Status HeadlessWindow::toggle_maximize() {
  auto st = op("toggle_maximize " + label_);
  // Flips only when the call succeeded. set_fullscreen likewise keeps its old value on an error.
  if (!st) maximized_ = !maximized_;
  return st;
}
Outcome<bool> HeadlessWindow::is_maximized() { return Outcome<bool>::ok(maximized_); }
Outcome<bool> HeadlessWindow::is_fullscreen() { return Outcome<bool>::ok(fullscreen_); }
Status HeadlessWindow::set_fullscreen(bool on) {
  auto st = op("set_fullscreen " + label_ + " " + (on ? "true" : "false"));
  if (!st) fullscreen_ = on;
  return st;
}
Status HeadlessWindow::start_dragging() { return op("start_dragging " + label_); }
Outcome<bool> HeadlessWindow::is_visible() { return Outcome<bool>::ok(visible && !destroyed_); }
Outcome<std::string> HeadlessWindow::title() {
  // The title comes from the first configured window, whichever window is asked, and is empty when
  // none is configured.
  return Outcome<std::string>::ok(app_.context().windows.empty() ? std::string()
                                                                 : app_.context().windows[0].title);
}
std::string HeadlessWindow::webview_uri() { return "merivane://localhost/index.html"; }
Status HeadlessWindow::evaluate_script(const std::string& js) { return op("eval " + label_ + " " + js); }
App* HeadlessWindow::app_handle() { return &app_; }

// ---- Plug-ins and builder ----

namespace {

// Stands in for a real plug-in by name: it logs its calls and can be made to fail at init with a
// key such as "init fs".
class RecordingPlugin : public Plugin {
 public:
  RecordingPlugin(Recorder& recorder, std::string name)
      : recorder_(recorder), name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  Status init(App&) override {
    const std::string op = "init " + name_;
    recorder_.record(op);
    if (auto it = recorder_.fail.find(op); it != recorder_.fail.end()) return error(it->second);
    return ok();
  }
  bool invoke(App&, std::string_view command, Invocation& inv,
              const merivane::config::CommandScope*) override {
    recorder_.record("invoke " + name_ + "|" + std::string(command));
    // Only "echo" is answered, by sending the arguments back as the result. False tells the caller
    // that the command was not handled and that no reply was sent.
    if (command != "echo") return false;
    inv.reply->resolve(inv.args);
    return true;
  }

 private:
  Recorder& recorder_;
  std::string name_;
};

class HeadlessBuilder : public AppBuilder {
 public:
  HeadlessBuilder(Recorder& recorder, Process& process) : recorder_(recorder), process_(process) {
    recorder_.record("create_app_builder");
  }

  void add_plugin(std::unique_ptr<Plugin> plugin) override {
    recorder_.record("add_plugin " + std::string(plugin->name()));
    plugins_.push_back(std::move(plugin));
  }
  void set_invoke_handler(InvokeHandler handler) override {
    recorder_.record("set_invoke_handler");
    handler_ = std::move(handler);
  }
  void set_setup_hook(SetupHook hook) override {
    recorder_.record("set_setup_hook");
    hook_ = std::move(hook);
  }

  // Returns only for a failure to create the loop or to initialise a plug-in, both before any
  // window exists. Later ends go through the process object, which with RecordingProcess means a
  // ProcessExit exception.
  Status build_and_run(merivane::config::AppContext context) override {
    recorder_.record("build_and_run");
    if (!process_.on_main_thread())
      process_.fatal("<unnamed>", "the event loop must be created on the main thread");
    if (auto it = recorder_.fail.find("create loop"); it != recorder_.fail.end())
      return error(it->second);

    HeadlessApp app(recorder_, process_, std::move(context));
    std::vector<std::unique_ptr<Plugin>> all;
    // The built-in plug-in goes in front, so it is initialised first and also stands first in the
    // router's list. The added ones follow in the order of their add_plugin calls.
    all.push_back(std::make_unique<core::AppModulePlugin>());
    recorder_.record("builtin plugins");
    for (auto& p : plugins_) all.push_back(std::move(p));
    std::vector<Plugin*> order;
    for (auto& p : all) {
      // The first failure stops the run, and plug-ins after it are not initialised. The error gets
      // the name in front, as in "plugin fs: " followed by the plug-in's own text.
      if (auto st = p->init(app)) return error("plugin " + std::string(p->name()) + ": " + *st);
      order.push_back(p.get());
    }
    core::Router router(app.context().permissions, handler_);
    router.set_plugins(order);
    // The lambda refers to locals of this function, so app.route may be used only while
    // build_and_run is on the stack. The router in turn uses plain pointers to plug-ins that are
    // owned by all.
    app.route = [&router, &app](Invocation&& inv) { router.route(app, std::move(inv)); };

    recorder_.record("loop ready");
    for (const auto& w : app.context().windows)
      if (w.create) app.create_window(w);
    merivane::config::init_page_assets(app.context().assets);
    if (hook_) {
      auto hook = std::move(hook_);
      recorder_.record("setup");
      // A failed hook ends the process from here, so neither the queue nor the exit cleanups run.
      if (auto st = hook(app)) process_.fatal("main", "setup hook failed: " + *st);
    }
    // The test's turn to act as user and page. Whatever it posts is run by run_pending right
    // after.
    if (recorder_.while_running) recorder_.while_running(app);
    std::optional<int> code = app.run_pending();
    recorder_.record("cleanup_before_exit");
    app.run_exit_cleanup();
    // A queue that ran empty without an exit request counts as a normal end with code 0.
    process_.exit_process(code.value_or(0));
    std::abort();  // exit_process does not return
  }

 private:
  Recorder& recorder_;
  Process& process_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  InvokeHandler handler_;
  SetupHook hook_;
};

}  // namespace

std::unique_ptr<Plugin> recording_plugin(Recorder& recorder, std::string name) {
  return std::make_unique<RecordingPlugin>(recorder, std::move(name));
}

std::unique_ptr<AppBuilder> create_app_builder(Recorder& recorder, Process& process) {
  return std::make_unique<HeadlessBuilder>(recorder, process);
}

// The factories keep references to recorder and process, so both must outlive the returned Backend
// and the builders and plug-ins made from it.
Backend backend(Recorder& recorder, Process& process) {
  Backend b;
  b.create_app_builder = [&recorder, &process] { return create_app_builder(recorder, process); };
  b.init_http_plugin = [&recorder] { return recording_plugin(recorder, "http"); };
  b.init_notification_plugin = [&recorder] { return recording_plugin(recorder, "notification"); };
  b.init_opener_plugin = [&recorder](OpenerOptions o) {
    // The option is logged when the plug-in is created, ahead of its "add_plugin opener" line,
    // since the plug-in itself does not keep it.
    recorder.record(std::string("opener take_over_page_links=") +
                    (o.take_over_page_links ? "true" : "false"));
    return recording_plugin(recorder, "opener");
  };
  b.init_dialog_plugin = [&recorder] { return recording_plugin(recorder, "dialog"); };
  b.init_fs_plugin = [&recorder] { return recording_plugin(recorder, "fs"); };
  b.init_global_shortcut_plugin = [&recorder](GlobalShortcutOptions) {
    return recording_plugin(recorder, "global-shortcut");
  };
  return b;
}

}  // namespace plat::headless
