// A recording backend with a fake event loop, for tests: every call is logged as text, failures
// are scripted, and the process never really exits (exit_process throws ProcessExit).
#pragma once

#include "app_context.h"
#include "platform/api/backend.h"
#include "platform/core/events.h"
#include "platform/headless/desktop.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace plat::headless {

// Thrown where the real process would end.
struct ProcessExit {
  int code;
};

class Recorder {
 public:
  void record(std::string line);
  std::vector<std::string> log() const;
  // Lines of the log that start with `prefix`.
  std::vector<std::string> lines_starting(std::string_view prefix) const;

  // Scripted failures: operation text (as it is logged, e.g. "init notification") -> error.
  std::map<std::string, std::string> fail;
  // Runs once when the loop is running, after the setup hook; tests drive the app from here.
  std::function<void(App&)> while_running;
  // What the save dialog answers.
  std::optional<std::string> save_dialog_answer;
  // The desktop, global shortcuts and tray of the fake system.
  FakeSystem system{*this};

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> log_;
};

class RecordingProcess : public Process {
 public:
  explicit RecordingProcess(Recorder& recorder);

  Outcome<std::shared_ptr<ThreadHandle>> spawn_thread(ThreadSpec spec,
                                                      std::function<void()> body) override;
  bool join_thread(const std::shared_ptr<ThreadHandle>& thread) override;
  void sleep_ms(unsigned ms) override;
  void write_stderr_line(std::string_view line) override;
  [[noreturn]] void exit_process(int code) override;
  [[noreturn]] void fatal(std::string_view thread_name, std::string_view message) override;
  bool on_main_thread() const override;

  std::vector<std::string> stderr_lines() const;
  // The system error a spawn answers with, when set.
  std::optional<std::string> spawn_error;

 private:
  Recorder& recorder_;
  std::thread::id main_thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> stderr_;
};

class HeadlessWindow;

class HeadlessApp : public App {
 public:
  HeadlessApp(Recorder& recorder, Process& process, merivane::config::AppContext context);
  ~HeadlessApp() override;

  std::shared_ptr<Window> get_webview_window(std::string_view label) override;
  Status emit_event(std::string_view event, const Json& payload) override;
  Status emit_event_to(std::string_view target, std::string_view event,
                       const Json& payload) override;
  std::uint64_t listen(std::string_view webview_label, std::string_view event,
                       std::uint64_t handler_id) override;
  void unlisten(std::string_view event, std::uint64_t event_id) override;
  void request_exit(int code) override;
  std::optional<RgbaImage> default_window_icon() override;
  const PackageIdentity& package() const override;
  bool on_loop_thread() const override;
  void post(std::function<void()> fn) override;
  void spawn_async(std::function<void()> task) override;
  void save_dialog(SaveDialogRequest request,
                   std::function<void(std::optional<std::string>)> done) override;
  Status show_notification(const Notification& note) override;
  Status open_url(std::string_view url) override;
  Process& process() override;
  void add_exit_cleanup(std::function<void()> cleanup) override;
  Outcome<std::shared_ptr<MenuItem>> create_menu_item(const MenuItemSpec& spec) override {
    return recorder_.system.tray.create_menu_item(spec);
  }
  Outcome<std::shared_ptr<Menu>> create_menu(std::vector<std::shared_ptr<MenuItem>> items) override {
    return recorder_.system.tray.create_menu(std::move(items));
  }
  Outcome<std::shared_ptr<TrayIcon>> build_tray_icon(TraySpec spec) override {
    return recorder_.system.tray.build_tray_icon(std::move(spec));
  }
  GlobalShortcuts& global_shortcuts() override { return recorder_.system.shortcuts; }
  DesktopWindowing& desktop() override { return recorder_.system.desktop; }
  void run_exit_cleanup();

  // The fake loop: runs posted work until an exit is requested or nothing is left.
  std::optional<int> run_pending();
  void create_window(const merivane::config::WindowConfig& config);
  void forget_window(std::string_view label);
  const merivane::config::AppContext& context() const { return context_; }
  Recorder& recorder() { return recorder_; }
  // Routes an invocation as the bridge would (set while the loop runs).
  std::function<void(Invocation&&)> route;

 private:
  Recorder& recorder_;
  Process& process_;
  merivane::config::AppContext context_;
  PackageIdentity identity_;
  std::thread::id loop_thread_;
  std::vector<std::shared_ptr<HeadlessWindow>> windows_;
  core::EventRegistry events_;
  std::mutex queue_mutex_;
  std::deque<std::function<void()>> queue_;
  std::optional<int> exit_code_;
  std::vector<std::function<void()>> cleanups_;
};

class HeadlessWindow : public Window, public std::enable_shared_from_this<HeadlessWindow> {
 public:
  HeadlessWindow(HeadlessApp& app, std::string label);

  const std::string& label() const override { return label_; }
  Status send(WindowOp op) override;
  Outcome<NativeWindow> native_handle() override;
  void on_event(WindowEventHandler handler) override;
  Status request_close() override;
  Status minimize() override;
  Status toggle_maximize() override;
  Outcome<bool> is_maximized() override;
  Outcome<bool> is_fullscreen() override;
  Status set_fullscreen(bool on) override;
  Status start_dragging() override;
  Outcome<bool> is_visible() override;
  Outcome<std::string> title() override;
  std::string webview_uri() override;
  Status evaluate_script(const std::string& js) override;
  App* app_handle() override;

  // Delivers an event to the installed handlers, as the system would.
  void fire(WindowEvent& event);
  bool destroyed() const { return destroyed_; }
  bool visible = true;

 private:
  Status op(std::string text);
  HeadlessApp& app_;
  std::string label_;
  std::vector<WindowEventHandler> handlers_;
  bool destroyed_ = false;
  bool maximized_ = false;
  bool fullscreen_ = false;
};

// A plug-in that logs its initialisation ("init <name>") and fails it when scripted.
std::unique_ptr<Plugin> recording_plugin(Recorder& recorder, std::string name);

std::unique_ptr<AppBuilder> create_app_builder(Recorder& recorder, Process& process);

// The whole backend on one recorder: builder and the six recording plug-ins.
Backend backend(Recorder& recorder, Process& process);

std::string op_name(WindowOp op);

}  // namespace plat::headless
