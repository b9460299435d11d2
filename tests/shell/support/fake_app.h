// A small in-process App for command and plug-in tests: posted work runs when drained, async
// tasks run on real threads, replies are recorded.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/api/app.h"
#include "platform/api/invoke.h"
#include "platform/api/window.h"

namespace testing_support {

// The first answer wins: a later resolve or reject returns without touching the stored one, so
// value and error are not both set. m_ guards all the state, which lets a worker thread answer
// while the test thread waits.
class RecordingReply : public plat::Reply {
 public:
  void resolve(const plat::Json& value) override {
    std::lock_guard lock(m_);
    if (done_) return;
    done_ = true;
    value_ = value;
    cv_.notify_all();
  }
  void reject(std::string text) override {
    std::lock_guard lock(m_);
    if (done_) return;
    done_ = true;
    error_ = std::move(text);
    cv_.notify_all();
  }
  bool answered() const {
    std::lock_guard lock(m_);
    return done_;
  }
  std::optional<plat::Json> value() const {
    std::lock_guard lock(m_);
    return value_;
  }
  std::optional<std::string> error() const {
    std::lock_guard lock(m_);
    return error_;
  }
  // Returns false if the limit passes unanswered. It blocks the calling thread and runs no posted
  // work, so an answer that depends on the loop needs FakeApp::drain_until on that thread instead.
  bool wait(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, limit, [&] { return done_; });
  }

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::optional<plat::Json> value_;
  std::optional<std::string> error_;
};

// Actions that go through record are logged in `calls` and can be made to fail; queries answer
// from the public fields or with fixed values. send and on_event keep nothing, so no window event
// reaches a handler from here.
class FakeWindow : public plat::Window {
 public:
  explicit FakeWindow(std::string label) : label_(std::move(label)) {}
  const std::string& label() const override { return label_; }
  plat::Status send(plat::WindowOp) override { return plat::ok(); }
  plat::Outcome<plat::NativeWindow> native_handle() override {
    return plat::Outcome<plat::NativeWindow>::ok(plat::NativeWindow{7});
  }
  void on_event(plat::WindowEventHandler) override {}
  plat::Status request_close() override { return record("close"); }
  plat::Status minimize() override { return record("minimize"); }
  plat::Status toggle_maximize() override {
    // The flag flips before record runs, so the state changes even when fail_next turns the result
    // into an error.
    maximized = !maximized;
    return record("toggle_maximize");
  }
  plat::Outcome<bool> is_maximized() override { return plat::Outcome<bool>::ok(maximized); }
  plat::Outcome<bool> is_fullscreen() override { return plat::Outcome<bool>::ok(fullscreen); }
  plat::Status set_fullscreen(bool on) override {
    fullscreen = on;
    return record(on ? "set_fullscreen true" : "set_fullscreen false");
  }
  plat::Status start_dragging() override { return record("start_dragging"); }
  plat::Outcome<bool> is_visible() override { return plat::Outcome<bool>::ok(true); }
  plat::Outcome<std::string> title() override { return plat::Outcome<std::string>::ok("Merivane"); }
  std::string webview_uri() override { return uri; }
  plat::Status evaluate_script(const std::string& js) override { return record("eval " + js); }

  std::vector<std::string> calls;
  // One-shot: the next call that goes through record returns this text as its error and clears it.
  // Calls such as send or is_maximized neither fail nor use it up.
  std::optional<std::string> fail_next;
  bool maximized = false, fullscreen = false;
  std::string uri = "merivane://localhost/index.html";

 private:
  plat::Status record(std::string what) {
    // Logged before the failure check, so a failed call appears in `calls` too.
    calls.push_back(std::move(what));
    if (fail_next) {
      auto e = *fail_next;
      fail_next.reset();
      return plat::error(e);
    }
    return plat::ok();
  }
  std::string label_;
};

// The thread that constructs the app counts as its loop thread. m_ guards only posted_ and
// workers_; the public recording fields have no lock, so other threads should hand their work over
// through post.
class FakeApp : public plat::App {
 public:
  FakeApp() : main_(std::make_shared<FakeWindow>("main")) {}
  ~FakeApp() override {
    // Joining here, before any member is destroyed, lets a running task still call post. Each task
    // must end by itself or this blocks, and functions still queued are dropped without running.
    for (auto& t : workers_) t.join();
  }

  std::shared_ptr<plat::Window> get_webview_window(std::string_view label) override {
    return label == "main" ? main_ : nullptr;
  }
  plat::Status emit_event(std::string_view event, const plat::Json& payload) override {
    emitted.emplace_back(std::string(event), payload);
    return plat::ok();
  }
  plat::Status emit_event_to(std::string_view, std::string_view event,
                             const plat::Json& payload) override {
    // The target label is ignored, so targeted and broadcast events land in the same list.
    return emit_event(event, payload);
  }
  std::uint64_t listen(std::string_view webview, std::string_view event,
                       std::uint64_t handler) override {
    // The increment comes first, so ids start at 1. Listeners are only recorded; emit_event does
    // not call them.
    listeners[++next_event_id] = {std::string(webview), std::string(event), handler};
    return next_event_id;
  }
  void unlisten(std::string_view, std::uint64_t id) override { listeners.erase(id); }
  void request_exit(int code) override { exit_code = code; }
  std::optional<plat::RgbaImage> default_window_icon() override { return std::nullopt; }
  const plat::PackageIdentity& package() const override { return identity_; }
  bool on_loop_thread() const override { return std::this_thread::get_id() == loop_id_; }
  void post(std::function<void()> fn) override {
    std::lock_guard lock(m_);
    posted_.push_back(std::move(fn));
    cv_.notify_all();
  }
  void spawn_async(std::function<void()> task) override {
    std::lock_guard lock(m_);
    // The thread starts at once and is kept for the destructor to join.
    workers_.emplace_back(std::move(task));
  }
  void save_dialog(plat::SaveDialogRequest request,
                   std::function<void(std::optional<std::string>)> done) override {
    dialog_requests.push_back(request);
    // Answers before save_dialog returns, on the caller's thread, so next_dialog_answer must be
    // set beforehand. Left empty, it is passed on as an empty answer.
    done(next_dialog_answer);
  }
  plat::Status show_notification(const plat::Notification& note) override {
    notifications.push_back(note);
    // Unlike fail_next, notify_error stays set and fails each later notification, which is still
    // recorded.
    return notify_error ? plat::error(*notify_error) : plat::ok();
  }
  plat::Status open_url(std::string_view url) override {
    opened.emplace_back(url);
    return plat::ok();
  }
  plat::Process& process() override { throw std::logic_error("no process in these tests"); }

  // Runs posted functions on this (the loop) thread until `until` holds or the time is up.
  bool drain_until(const std::function<bool()>& until,
                   std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before each function, so once it holds the rest of the queue stays
    // for a later drain.
    while (!until()) {
      std::function<void()> fn;
      {
        std::unique_lock lock(m_);
        // Wakes now and then, since `until` may watch something other than the loop.
        const auto wake =
            std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
        if (!cv_.wait_until(lock, wake, [&] { return !posted_.empty(); })) {
          // The deadline is looked at only when a wait ends with nothing queued. One last test of
          // `until` catches a condition met during that wait.
          if (std::chrono::steady_clock::now() >= deadline) return until();
          continue;
        }
        fn = std::move(posted_.front());
        posted_.pop_front();
      }
      // Runs with m_ released, so the function may itself call post without deadlocking.
      fn();
    }
    return true;
  }

  std::shared_ptr<FakeWindow> main_window() { return main_; }

  struct Listener {
    std::string webview, event;
    std::uint64_t handler;
  };
  std::map<std::uint64_t, Listener> listeners;
  std::uint64_t next_event_id = 0;
  std::vector<std::pair<std::string, plat::Json>> emitted;
  std::vector<plat::SaveDialogRequest> dialog_requests;
  std::optional<std::string> next_dialog_answer;
  std::vector<plat::Notification> notifications;
  std::optional<std::string> notify_error;
  std::vector<std::string> opened;
  std::optional<int> exit_code;

 private:
  std::shared_ptr<FakeWindow> main_;
  plat::PackageIdentity identity_{"Merivane", "0.1.1", "com.merivane.desk"};
  std::thread::id loop_id_ = std::this_thread::get_id();
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> posted_;
  std::vector<std::thread> workers_;
};

// An invocation from the main window's local page with JSON arguments.
inline plat::Invocation make_invocation(FakeApp& app, std::string command, plat::Json args,
                                        std::shared_ptr<RecordingReply> reply) {
  // The caller should keep its own copy of the reply pointer to read the answer after the
  // invocation is handed over.
  plat::Invocation inv;
  inv.command = std::move(command);
  inv.window = app.get_webview_window("main");
  inv.webview_label = "main";
  inv.local_page = true;
  inv.args = std::move(args);
  inv.reply = std::move(reply);
  return inv;
}

}  // namespace testing_support
