// Pinning, the hover watch, the close rules, the tray and the quick-add hot key on the recording
// backend, whose fake desktop scripts the desktop host, the owner change and the cursor.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app_context.h"
#include "hotkey.h"
#include "hover_watch.h"
#include "main_window_events.h"
#include "pin.h"
#include "platform/headless/headless.h"
#include "setup_app.h"
#include "tray.h"
#include "window_state.h"

namespace {

namespace ms = merivane::shell;
using plat::headless::HeadlessApp;
using plat::headless::ProcessExit;
using plat::headless::Recorder;
using plat::headless::RecordingProcess;
using Lines = std::vector<std::string>;

// Pinning clears the bit 0x00020000, so the pinned style in the expected logs is 0x16CF0000 -
// 0x00020000 = 0x16CD0000.
constexpr std::intptr_t kStyle = 0x16CF0000;  // the fake's window style, minimise box included

// Drives the shell functions directly on a headless app, without the start-up sequence. Posted
// work runs only when a test calls run_pending or drain_until. The pin state in ms is global and
// outlives a World, so the destructor has to reset it.
struct World {
  Recorder recorder;
  RecordingProcess process{recorder};
  std::unique_ptr<HeadlessApp> app;
  std::shared_ptr<plat::Window> main;
  // Log index set by start_log(); log() reads from here on, so earlier lines do not disturb a
  // comparison.
  std::size_t mark = 0;

  explicit World(bool with_main = true, bool with_icon = true) {
    auto context = merivane::config::build_app_context(merivane::config::embedded_page_assets());
    // The icon has to be cleared before the context is moved into the app, since the tray takes
    // its image from there.
    if (!with_icon) context.default_window_icon = {};
    app = std::make_unique<HeadlessApp>(recorder, process, std::move(context));
    // at(0) throws when the context describes no window, so a broken configuration fails the test
    // here.
    if (with_main) app->create_window(app->context().windows.at(0));
    main = app->get_webview_window("main");
  }
  ~World() {
    // Every pin ends with the test, and its watch with it; the shared state starts afresh.
    ms::mark_unpinned();
    // The pin has to be marked as ended before this join. A watch stops once it sees its pin is
    // over, so joining first would wait for a thread that has no reason to stop.
    ms::join_pin_hover_watches(process);
    ms::pin_button_rect.clear();
    ms::saved_window_state.take();
    ms::close_to_quit.store(false);
  }

  plat::headless::FakeDesktop& desktop() { return recorder.system.desktop; }
  plat::headless::FakeShortcuts& keys() { return recorder.system.shortcuts; }
  plat::headless::FakeTray& tray() { return recorder.system.tray; }

  // The log from here on, only lines with one of the prefixes.
  void start_log() { mark = recorder.log().size(); }
  // With no prefixes each line is kept. Otherwise a line is kept once if it starts with one of
  // them, even when several match, and the log order is preserved.
  Lines log(std::initializer_list<std::string_view> prefixes = {}) const {
    auto all = recorder.log();
    Lines out;
    for (std::size_t i = mark; i < all.size(); ++i) {
      bool keep = prefixes.size() == 0;
      for (auto p : prefixes) keep = keep || all[i].starts_with(p);
      if (keep) out.push_back(all[i]);
    }
    return out;
  }

  plat::Status pin(bool pinned, std::optional<ms::BtnRect> btn) {
    return ms::pin_to_desktop(main, pinned, btn);
  }

  // Runs the fake loop until `done` holds (the hover thread posts from its own thread).
  bool drain_until(const std::function<bool()>& done) {
    // Bounds the wait, so a request that is not posted makes the test fail after ten seconds and
    // not hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      app->run_pending();
      // The condition is checked after the pending work has run and before the deadline, so it is
      // tested at least once and sees the effects of this pass.
      if (done()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // The newest request sent to the main window since start_log(), or an empty string if there was
  // none.
  std::string last_send() const {
    auto sends = log({"send main"});
    return sends.empty() ? "" : sends.back();
  }
};

// The count goes up with each completed pin and each unpin, so tests compare it with an earlier
// reading and not with a fixed number.
std::uint64_t generation() { return ms::pin_generation.load(); }

// Given as left, top, width and height, while PinRect holds edges. This button becomes {100, 10,
// 100 + 24, 10 + 24} = {100, 10, 124, 34}.
const ms::BtnRect kButton{100, 10, 24, 24};

// ---- Pinning ----

TEST(Pin, PinWithoutButtonChangesNothing) {
  World w;
  const auto before = generation();
  w.start_log();
  // A status without a value means success; otherwise it holds the text of the error. The missing
  // button is noticed before the rectangle, the generation or the window is touched.
  EXPECT_EQ(w.pin(true, std::nullopt), ms::kMissingPinButtonText);
  EXPECT_EQ(w.log({"send", "desktop"}), Lines{});
  EXPECT_FALSE(ms::pin_button_rect.read());
  EXPECT_EQ(generation(), before);
  EXPECT_FALSE(ms::pinned_flag.load());
}

TEST(Pin, PinThenUnpinGivesBackOwnerAndStyle) {
  World w;
  // The watch starts from "outside", the side that matches the click-through state the pin has
  // just set. With the cursor outside it has no change to report, so it adds no send lines to the
  // logs compared below.
  w.desktop().move_cursor(plat::Point{0, 0});  // far from the button
  const auto before = generation();
  w.start_log();
  ASSERT_EQ(w.pin(true, kButton), std::nullopt);
  // Style and owner are read before they are written, because the saved values must be the
  // originals. The owner is read again after the write to see whether the change took. The hover
  // thread is spawned last, when the window is already in place.
  EXPECT_EQ(
      w.log({"native_handle", "send", "desktop", "spawn"}),
      (Lines{"native_handle main", "send main IgnoreCursorEvents", "desktop find_desktop_host",
             "desktop get_style 0x1", "desktop get_owner 0x1", "desktop set_style 0x1 0x16CD0000",
             "desktop set_owner 0x1 0x100", "desktop get_owner 0x1",
             "desktop set_window_pos 0x1 bottom 0x33", "spawn <unnamed> stack=default"}));
  EXPECT_TRUE(ms::pin_watch_flag.load());
  EXPECT_TRUE(ms::pinned_flag.load());
  EXPECT_EQ(generation(), before + 1);
  EXPECT_EQ(ms::pin_button_rect.read(), (ms::PinRect{100, 10, 124, 34}));
  // The saved pair is the state before the pin: no owner and the full style, including the bit
  // that pinning clears.
  EXPECT_EQ(ms::saved_window_state.read(), (ms::SavedWindowState{plat::NativeWindow{}, kStyle}));

  w.start_log();
  ASSERT_EQ(w.pin(false, std::nullopt), std::nullopt);
  // The saved owner and style are written back, then the window is raised and brought to the
  // foreground.
  EXPECT_EQ(w.log({"native_handle", "send", "desktop"}),
            (Lines{"native_handle main", "send main AcceptCursorEvents",
                   "desktop set_owner 0x1 0x0", "desktop set_style 0x1 0x16CF0000",
                   "desktop set_window_pos 0x1 top 0x33", "desktop set_foreground 0x1"}));
  EXPECT_FALSE(ms::pin_watch_flag.load());
  EXPECT_FALSE(ms::pinned_flag.load());
  // One step for the pin and one for the unpin.
  EXPECT_EQ(generation(), before + 2);
  EXPECT_EQ(w.desktop().style_of(plat::NativeWindow{1}), kStyle);
  EXPECT_EQ(w.desktop().owner_of(plat::NativeWindow{1}), plat::NativeWindow{});
  EXPECT_FALSE(ms::saved_window_state.read());
  EXPECT_EQ(ms::pin_button_rect.read(), (ms::PinRect{100, 10, 124, 34}));  // unpin keeps it
}

TEST(Pin, NoDesktopHostAnswersTheSystemErrorAndSwitchesClickThroughOff) {
  struct Case {
    std::uint32_t code;
    std::optional<std::string> message;
    const char* answer;
  };
  // The answer shows the low 16 bits of the code joined to 0x80070000. For 0x12345 that is 0x2345,
  // giving 0x80072345. Trailing blanks and line ends of the system's message are cut, a code
  // without a message is shown alone, and code 0 gives the fixed text.
  const Case cases[] = {
      {0, std::nullopt, "未找到 Windows 桌面宿主窗口"},
      {2, "The system cannot find the file specified. \r\n",
       "The system cannot find the file specified. (0x80070002)"},
      {2, std::nullopt, "0x80070002"},
      {0x12345, "Odd.", "Odd. (0x80072345)"},
  };
  for (const auto& c : cases) {
    World w;
    w.desktop().host = plat::NativeWindow{};
    w.desktop().lookup_error = c.code;
    // The message table is keyed by the combined value and not by the raw code, so the test
    // computes the same key: code 2 becomes 0x80070002.
    if (c.message) w.desktop().messages[0x80070000u | (c.code & 0xFFFFu)] = *c.message;
    const auto before = generation();
    w.start_log();
    EXPECT_EQ(w.pin(true, kButton), c.answer) << c.code;
    // Click-through is switched on before the host is looked up, so the failure path has to switch
    // it off again. The window would otherwise go on ignoring the mouse without being pinned.
    EXPECT_EQ(w.log({"send", "desktop"}),
              (Lines{"send main IgnoreCursorEvents", "desktop find_desktop_host",
                     "send main AcceptCursorEvents"}));
    EXPECT_EQ(generation(), before);
    EXPECT_FALSE(ms::pinned_flag.load());
    EXPECT_FALSE(ms::saved_window_state.read());
    // The rectangle is stored before the lookup and is not rolled back.
    EXPECT_EQ(ms::pin_button_rect.read(), (ms::PinRect{100, 10, 124, 34}));  // kept
  }
}

TEST(Pin, OwnerChangeThatDoesNotTakeGivesTheStyleBack) {
  // The second pass repeats the failure on a window that is already pinned, where the style to
  // give back is the pinned one.
  for (bool already_pinned : {false, true}) {
    World w;
    w.desktop().move_cursor(plat::Point{0, 0});
    if (already_pinned) {
      ASSERT_EQ(w.pin(true, kButton), std::nullopt);
    }
    // Set only after the first pin, which needs its owner change to succeed.
    w.desktop().owner_change_takes = false;
    const auto before = generation();
    w.start_log();
    EXPECT_EQ(w.pin(true, ms::BtnRect{1, 2, 3, 4}), ms::kOwnerNotTakenText);
    // The style read before the write comes back; the owner is not written again.
    const std::string old_style = already_pinned ? "0x16CD0000" : "0x16CF0000";
    // The failure shows when the owner is read back: the write itself reported no error, but the
    // host did not become the owner.
    EXPECT_EQ(w.log({"desktop set_", "send"}),
              (Lines{"send main IgnoreCursorEvents", "desktop set_style 0x1 0x16CD0000",
                     "desktop set_owner 0x1 0x100", "desktop set_style 0x1 " + old_style,
                     "send main AcceptCursorEvents"}));
    // A failed pin leaves the flag and the generation as they were, so an earlier pin still counts
    // as active. Only the rectangle is new: {1, 2, 1 + 3, 2 + 4} = {1, 2, 4, 6}.
    EXPECT_EQ(ms::pinned_flag.load(), already_pinned);
    EXPECT_EQ(generation(), before);
    EXPECT_EQ(ms::pin_button_rect.read(), (ms::PinRect{1, 2, 4, 6}));
  }
}

TEST(Pin, PinWhilePinnedKeepsTheFirstSavedState) {
  World w;
  w.desktop().move_cursor(plat::Point{0, 0});
  ASSERT_EQ(w.pin(true, kButton), std::nullopt);
  const auto second_before = generation();
  // The window now has the pinned style and the host as its owner. Saving these again would make
  // the later unpin give back the pinned state and not the original one.
  ASSERT_EQ(w.pin(true, ms::BtnRect{5, 5, 10, 10}), std::nullopt);
  EXPECT_EQ(generation(), second_before + 1);
  EXPECT_EQ(ms::pin_button_rect.read(), (ms::PinRect{5, 5, 15, 15}));
  ASSERT_EQ(w.pin(false, std::nullopt), std::nullopt);
  EXPECT_EQ(w.desktop().style_of(plat::NativeWindow{1}), kStyle);
  EXPECT_EQ(w.desktop().owner_of(plat::NativeWindow{1}), plat::NativeWindow{});
}

TEST(Pin, UnpinWhileNotPinnedOnlyBringsTheWindowForward) {
  World w;
  ms::pin_button_rect.store(ms::PinRect{7, 7, 8, 8});
  const auto before = generation();
  w.start_log();
  EXPECT_EQ(w.pin(false, ms::BtnRect{1, 1, 1, 1}), std::nullopt);  // btn is not looked at
  // Nothing was saved, so no owner, style or z-order is written. Only the clicks are restored and
  // the window comes to the foreground.
  EXPECT_EQ(w.log({"send", "desktop"}),
            (Lines{"send main AcceptCursorEvents", "desktop set_foreground 0x1"}));
  // The generation moves although no pin was active, so an unpin counts in either case.
  EXPECT_EQ(generation(), before + 1);
  EXPECT_FALSE(ms::pinned_flag.load());
  EXPECT_EQ(ms::pin_button_rect.read(), (ms::PinRect{7, 7, 8, 8}));
}

TEST(Pin, ShellFailuresAnswerTheShellsText) {
  {  // no native handle: nothing changes, pin or unpin
    World w;
    // The handle is fetched first, ahead of the rectangle and the click-through request, which is
    // why this failure leaves no trace in the state.
    w.recorder.fail["native_handle main"] = "window main is not realised";
    const auto before = generation();
    for (bool pinned : {true, false}) {
      w.start_log();
      EXPECT_EQ(w.pin(pinned, kButton), "window main is not realised");
      EXPECT_EQ(w.log({"send", "desktop"}), Lines{});
    }
    EXPECT_EQ(generation(), before);
    EXPECT_FALSE(ms::pin_button_rect.read());
  }
  {  // click-through refused: the rectangle stays, nothing else happens
    World w;
    // This step comes after the rectangle is stored and before the desktop is touched, so only the
    // rectangle remains from the attempt.
    w.recorder.fail["send main IgnoreCursorEvents"] = "no input shape";
    w.start_log();
    EXPECT_EQ(w.pin(true, kButton), "no input shape");
    EXPECT_EQ(w.log({"desktop"}), Lines{});
    EXPECT_EQ(ms::pin_button_rect.read(), (ms::PinRect{100, 10, 124, 34}));
    EXPECT_FALSE(ms::pinned_flag.load());
  }
  {  // the z-order refused: the pin still completes
    World w;
    w.desktop().move_cursor(plat::Point{0, 0});
    // The z-order result does not decide the outcome. By then the owner change has been confirmed,
    // and the pin is completed all the same.
    w.recorder.fail["desktop set_window_pos"] = "refused";
    EXPECT_EQ(w.pin(true, kButton), std::nullopt);
    EXPECT_TRUE(ms::pinned_flag.load());
  }
}

TEST(Pin, HoverThreadThatCannotStartIsFatal) {
  World w;
  w.process.spawn_error = "Resource temporarily unavailable";
  // The fatal path ends in the recording process, which throws ProcessExit. The World is still
  // destroyed normally afterwards and resets the shared pin state.
  try {
    (void)w.pin(true, kButton);
    ADD_FAILURE() << "the pin returned";
  } catch (const ProcessExit& e) {
    EXPECT_EQ(e.code, 101);
  }
  // The line names the main thread, where the spawn was attempted, and does not carry the system's
  // text set above.
  EXPECT_EQ(w.process.stderr_lines(), Lines{"thread 'main' failed: failed to spawn thread"});
}

// ---- Hover watch ----

TEST(HoverWatch, PollDecidesTheSideAndRequestsOnlyOnAChange) {
  // Left and top belong to the rectangle, right and bottom do not. Here x runs from 10 to 29 and y
  // from 20 to 39.
  const ms::PinRect rect{10, 20, 30, 40};
  struct Case {
    bool last_outside;
    std::optional<plat::Point> cursor;
    std::optional<ms::PinRect> rect;
    bool outside;
    // The new click-through setting, or empty when the side has not changed. When present it
    // equals outside: true asks the window to ignore the mouse, false gives the clicks back.
    std::optional<bool> request;
  };
  // What cannot be decided counts as outside: an unreadable cursor, a missing rectangle or one
  // without width. In the last row the right edge would be 2147483600 + 100 = 2147483700, which is
  // 53 above the largest signed 32-bit value, and the poll stays outside.
  const Case cases[] = {
      {true, plat::Point{10, 20}, rect, false, false},  // left/top edges are inside
      {true, plat::Point{29, 39}, rect, false, false},
      {false, plat::Point{30, 25}, rect, true, true},  // x == right is outside
      {false, plat::Point{15, 40}, rect, true, true},  // y == bottom is outside
      {false, plat::Point{15, 25}, rect, false, std::nullopt},
      {true, plat::Point{0, 0}, rect, true, std::nullopt},
      {false, std::nullopt, rect, true, true},  // the cursor could not be read
      {true, plat::Point{15, 25}, std::nullopt, true, std::nullopt},                 // no rectangle
      {true, plat::Point{10, 20}, ms::PinRect{10, 20, 10, 40}, true, std::nullopt},  // zero width
      {true, plat::Point{10, 20}, ms::PinRect::from({2147483600, 20, 100, 20}), true, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto poll = ms::hover_poll_once(c.last_outside, c.cursor, c.rect);
    EXPECT_EQ(poll.outside, c.outside);
    EXPECT_EQ(poll.request_ignore, c.request);
  }
}

TEST(HoverWatch, FollowsTheCursorOverTheButtonAndStopsOnUnpin) {
  World w;
  // The client area starts at (50, 40): the button spans screen x 150..173, y 50..73.
  w.desktop().move_cursor(plat::Point{160, 60});
  w.start_log();
  // The pin itself sends IgnoreCursorEvents, so the AcceptCursorEvents awaited next shows that the
  // watch has seen the cursor inside the rectangle.
  ASSERT_EQ(w.pin(true, kButton), std::nullopt);
  // The cursor is over the button that was just clicked: the first poll gives the clicks back.
  ASSERT_TRUE(w.drain_until([&] { return w.last_send() == "send main AcceptCursorEvents"; }));

  // Each move crosses to the other side, because a poll that finds the same side posts nothing and
  // the wait would run into its deadline.
  w.desktop().move_cursor(plat::Point{300, 300});
  ASSERT_TRUE(w.drain_until([&] { return w.last_send() == "send main IgnoreCursorEvents"; }));

  w.desktop().move_cursor(plat::Point{150, 50});  // the button's top-left corner
  ASSERT_TRUE(w.drain_until([&] { return w.last_send() == "send main AcceptCursorEvents"; }));

  w.desktop().move_cursor(std::nullopt);  // the cursor cannot be read: outside
  ASSERT_TRUE(w.drain_until([&] { return w.last_send() == "send main IgnoreCursorEvents"; }));

  ASSERT_EQ(w.pin(false, std::nullopt), std::nullopt);
  // The watch may post one last request as it stops. Joining first makes sure that request is
  // already queued when run_pending is called, so the final state is what gets checked.
  ms::join_pin_hover_watches(w.process);  // the thread has stopped by itself
  w.app->run_pending();
  EXPECT_EQ(w.last_send(), "send main AcceptCursorEvents");
}

TEST(HoverWatch, AnOlderWatchStopsWithoutUndoingANewerPin) {
  World w;
  w.desktop().move_cursor(plat::Point{0, 0});
  ASSERT_EQ(w.pin(true, kButton), std::nullopt);
  ASSERT_EQ(w.pin(false, std::nullopt), std::nullopt);
  // The watch flag is true again after this call, so the flag alone cannot tell the old watch that
  // its pin is over. The generation can: it has moved on by two since the first pin.
  ASSERT_EQ(w.pin(true, kButton), std::nullopt);  // a new pin before the old watch noticed
  w.start_log();
  // Long enough for the older watch to see that its pin ended (a poll is 16 ms); its exit
  // request reaches the loop after the newer pin and must leave it click-through.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  // The result is not needed, since the condition is only a time limit. 300 ms leaves room for
  // about 18 polls of 16 ms.
  w.drain_until([&] { return std::chrono::steady_clock::now() > until; });
  // The newer watch is silent because the cursor stays outside, so a line here would come from the
  // older watch undoing the new pin.
  EXPECT_EQ(w.log({"send main"}), Lines{});
  // Ends the pin without going through pin(false), which would send AcceptCursorEvents itself. The
  // line expected below therefore comes from the exit request of the watch.
  ms::mark_unpinned();
  ms::join_pin_hover_watches(w.process);
  w.app->run_pending();
  EXPECT_EQ(w.last_send(), "send main AcceptCursorEvents");
}

TEST(HoverWatch, DestroyingThePinnedWindowStopsTheWatch) {
  World w;
  ms::close_to_quit.store(true);
  w.desktop().move_cursor(plat::Point{0, 0});
  // Installs the window event handler. Without it the close and destroy rules would not be applied
  // to this window.
  ASSERT_EQ(ms::setup_app(*w.app), std::nullopt);
  ASSERT_EQ(w.pin(true, kButton), std::nullopt);
  const auto before = generation();
  // Only the flag is cleared. The watch flag and the generation stay as the pin left them, so the
  // hover thread is still running when the window is destroyed.
  ms::pinned_flag.store(false);  // let the close through, as close-to-quit on an unpinned window
  ASSERT_EQ(w.main->request_close(), std::nullopt);
  EXPECT_TRUE(w.recorder.lines_starting("destroyed main").size() == 1);
  EXPECT_FALSE(ms::pin_watch_flag.load());
  EXPECT_FALSE(ms::pinned_flag.load());
  EXPECT_EQ(generation(), before + 1);
  EXPECT_FALSE(ms::pin_button_rect.read());
  // The saved state stays behind, unlike after an unpin, and is taken out by the World's
  // destructor.
  EXPECT_TRUE(ms::saved_window_state.read());  // destruction gives nothing back
  ms::join_pin_hover_watches(w.process);       // returns: the watch saw its pin end
}

// ---- Close and destroy rules ----

TEST(CloseRules, CloseRequestsByPinAndCloseToQuit) {
  struct Case {
    bool pinned, close_to_quit;
    bool destroyed, visible;
  };
  // The pin is looked at first: a pinned window refuses to close and stays visible whatever
  // close_to_quit says. Unpinned, the setting chooses between destroying the window and hiding it.
  const Case cases[] = {
      {true, false, false, true},
      {true, true, false, true},
      {false, false, false, false},
      {false, true, true, false},
  };
  for (const auto& c : cases) {
    World w;
    ASSERT_EQ(ms::setup_app(*w.app), std::nullopt);
    // Sets the flag alone, so the rule is tested without a hover thread or a style change.
    ms::pinned_flag.store(c.pinned);
    ms::close_to_quit.store(c.close_to_quit);
    w.start_log();
    ASSERT_EQ(w.main->request_close(), std::nullopt);
    auto* window = static_cast<plat::headless::HeadlessWindow*>(w.main.get());
    EXPECT_EQ(window->destroyed(), c.destroyed) << c.pinned << c.close_to_quit;
    EXPECT_EQ(window->visible, c.visible) << c.pinned << c.close_to_quit;
    // Only the row with both flags false hides the window. The other three must not send a Hide.
    EXPECT_EQ(w.log({"send main Hide"}).size(), (!c.pinned && !c.close_to_quit) ? 1u : 0u);
    if (c.destroyed) {
      // run_pending answers with the exit code once the program is over, which here is 0.
      EXPECT_EQ(w.app->run_pending(), 0);  // the last window gone ends the program
    }
    EXPECT_TRUE(w.log({"stderr", "emit"}).empty());
    ms::pinned_flag.store(false);
  }
}

TEST(CloseRules, DestroyedResetsThePinEvenWhenNotPinned) {
  World w;
  ms::pin_button_rect.store(ms::PinRect{1, 1, 2, 2});
  const auto before = generation();
  plat::WindowEvent destroyed;
  destroyed.kind = plat::WindowEvent::Kind::Destroyed;
  // The event goes straight to the handler, without a real window being destroyed. The generation
  // rises and the rectangle is cleared although nothing was pinned.
  ms::on_main_window_event(w.main, destroyed);
  EXPECT_EQ(generation(), before + 1);
  EXPECT_FALSE(ms::pin_button_rect.read());
  EXPECT_FALSE(ms::close_to_quit.load());
}

TEST(CloseRules, FailedHideLeavesTheWindowVisibleAndSaysNothing) {
  World w;
  ASSERT_EQ(ms::setup_app(*w.app), std::nullopt);
  w.recorder.fail["send main Hide"] = "cannot hide";
  w.start_log();
  // The request reports success even though hiding fails. The close has still been refused, so the
  // window is neither destroyed nor hidden.
  ASSERT_EQ(w.main->request_close(), std::nullopt);
  auto* window = static_cast<plat::headless::HeadlessWindow*>(w.main.get());
  EXPECT_FALSE(window->destroyed());
  EXPECT_TRUE(window->visible);
  EXPECT_TRUE(w.log({"stderr", "emit"}).empty());
}

// ---- Quick-add hot key ----

TEST(HotKey, CandidatesRegisterExactlyOneCombination) {
  using namespace plat;
  struct Case {
    const char* id;
    Shortcut expected;
  };
  // Each id maps to its modifiers, the upper-case letter as key, and kModNoRepeat, which asks the
  // system not to repeat the press while the keys are held.
  const Case cases[] = {
      {"ctrl+shift+c", {kModCtrl | kModShift | kModNoRepeat, 'C'}},
      {"ctrl+shift+d", {kModCtrl | kModShift | kModNoRepeat, 'D'}},
      {"alt+shift+c", {kModAlt | kModShift | kModNoRepeat, 'C'}},
      {"alt+shift+d", {kModAlt | kModShift | kModNoRepeat, 'D'}},
  };
  World w;
  for (const auto& c : cases) {
    w.start_log();
    EXPECT_EQ(ms::register_quick_add_hotkey(*w.app, c.id), std::nullopt) << c.id;
    // The old combination is released before the new one is registered, so at most one is held at
    // a time. This happens even on the first call, when there is nothing to release.
    EXPECT_EQ(w.log({"shortcuts"}),
              (Lines{"shortcuts unregister_all",
                     "shortcuts register " + plat::headless::FakeShortcuts::name(c.expected)}));
    EXPECT_EQ(w.keys().registered(), std::vector<Shortcut>{c.expected});
  }
  // The same candidate again is unregistered and registered anew.
  EXPECT_EQ(ms::register_quick_add_hotkey(*w.app, "alt+shift+d"), std::nullopt);
  EXPECT_EQ(w.keys().registered().size(), 1u);
}

TEST(HotKey, UnsupportedCandidatesLeaveTheRegisteredOne) {
  World w;
  ASSERT_EQ(ms::register_quick_add_hotkey(*w.app, "ctrl+shift+c"), std::nullopt);
  // Ids are compared exactly, so another letter case, a trailing space, a different order of the
  // modifiers or another separator is refused.
  for (const char* id : {"ALT+SHIFT+C", "alt+shift+c ", "", "shift+alt+c", "alt-shift-c"}) {
    w.start_log();
    EXPECT_EQ(ms::register_quick_add_hotkey(*w.app, id), "不支持的热键候选：" + std::string(id));
    // The check comes before the unregister step, which is why a refused id does not cost the user
    // the working combination.
    EXPECT_TRUE(w.log({"shortcuts"}).empty()) << id;
    EXPECT_EQ(w.keys().registered().size(), 1u);
  }
}

TEST(HotKey, FailuresOfTheSystemRegistration) {
  {  // held by another application: the old combination is gone too
    World w;
    ASSERT_EQ(ms::register_quick_add_hotkey(*w.app, "ctrl+shift+c"), std::nullopt);
    // Written without kModNoRepeat, although the program registers with it. The fake still treats
    // both as the same keys.
    w.keys().held_by_others.insert({plat::kModAlt | plat::kModShift, 'D'});
    EXPECT_EQ(ms::register_quick_add_hotkey(*w.app, "alt+shift+d"),
              "注册热键失败（可能被其它应用占用）：该组合键已被其它应用注册");
    // The old combination was released before the new one was refused, and it is not registered
    // again.
    EXPECT_TRUE(w.keys().registered().empty());
  }
  {  // unregistering fails: nothing is registered and no handler is left
    World w;
    ASSERT_EQ(ms::register_quick_add_hotkey(*w.app, "ctrl+shift+c"), std::nullopt);
    w.recorder.fail["shortcuts unregister_all"] = "X 服务器断开";
    w.start_log();
    EXPECT_EQ(ms::register_quick_add_hotkey(*w.app, "alt+shift+c"), "注销旧热键失败：X 服务器断开");
    // The register call must not follow when the release has failed.
    EXPECT_EQ(w.log({"shortcuts"}), Lines{"shortcuts unregister_all"});
    EXPECT_TRUE(w.keys().registered().empty());
  }
}

TEST(HotKey, PressShowsTheWindowThenTellsThePageOnceWhileHeld) {
  World w;
  ASSERT_EQ(ms::register_quick_add_hotkey(*w.app, "alt+shift+c"), std::nullopt);
  ms::pinned_flag.store(true);  // pinned or not, the same happens; the pin stays
  const plat::Shortcut combo{plat::kModAlt | plat::kModShift, 'C'};
  w.start_log();
  w.keys().key_down(*w.app, combo);
  w.keys().key_down(*w.app, combo);  // auto-repeat while held
  w.keys().key_down(*w.app, combo);
  w.keys().key_up(*w.app, combo);
  // Three key-downs without a release give a single event. The window is brought forward before
  // the page is told, so the page reacts in a visible window.
  EXPECT_EQ(w.log({"send", "emit"}), (Lines{"send main Unminimize", "send main Show",
                                            "send main SetFocus", "emit quick-add null"}));
  EXPECT_TRUE(ms::pinned_flag.load());
  w.keys().key_down(*w.app, combo);  // a fresh press after the release
  // The log still starts at the first press, so the count is one event from the held press plus
  // one from the fresh press.
  EXPECT_EQ(w.log({"emit"}).size(), 2u);
  // A press of another combination reaches nothing.
  w.keys().key_down(*w.app, plat::Shortcut{plat::kModCtrl | plat::kModShift, 'C'});
  EXPECT_EQ(w.log({"emit"}).size(), 2u);
}

// ---- Setup hook and tray ----

TEST(Tray, SetupBuildsTheMenuTheTrayAndTheDefaultHotKey) {
  World w;
  w.start_log();
  ASSERT_EQ(ms::setup_app(*w.app), std::nullopt);
  // The window handler comes first, then the menu items, the menu that joins them, the tray that
  // uses the menu, and last the default hot key. "quit" is the only entry that ends the program.
  EXPECT_EQ(w.log({"on_event", "menu", "tray", "shortcuts", "stderr"}),
            (Lines{"on_event main", "menu_item show 显示主窗口 enabled=true",
                   "menu_item quick-add 快速添加今日任务 enabled=true",
                   "menu_item quit 退出Merivane enabled=true", "menu show,quick-add,quit",
                   "tray main-tray tooltip=Merivane image=32x32 menu_on_left_click=false",
                   "shortcuts unregister_all", "shortcuts register alt+shift+C norepeat"}));
}

TEST(Tray, SetupFailuresAreWrittenAndStartUpGoesOn) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> fail;
    bool held_default;
    Lines stderr_lines;
    bool tray_built;
  };
  // The tray and the hot key fail independently. A failed tray does not stop the hot key from
  // being tried, and when both fail the tray's line is written first.
  const Case cases[] = {
      {{{"menu_item quick-add", "菜单项创建失败"}},
       false,
       {"托盘初始化失败：菜单项创建失败"},
       false},
      {{{"menu", "menu broken"}}, false, {"托盘初始化失败：menu broken"}, false},
      {{{"tray", "no status area"}}, false, {"托盘初始化失败：no status area"}, false},
      {{},
       true,
       {"默认全局热键注册失败：注册热键失败（可能被其它应用占用）：该组合键已被其它应用注册"},
       true},
      {{{"tray", "no status area"}},
       true,
       {"托盘初始化失败：no status area",
        "默认全局热键注册失败：注册热键失败（可能被其它应用占用）：该组合键已被其它应用注册"},
       false},
  };
  for (const auto& c : cases) {
    World w;
    for (const auto& [op, text] : c.fail) w.recorder.fail[op] = text;
    // This is the default combination, alt+shift+C, so the registration made during setup is the
    // one that fails.
    if (c.held_default) w.keys().held_by_others.insert({plat::kModAlt | plat::kModShift, 'C'});
    // Setup still reports success. The failures show only on stderr, so start-up can go on without
    // a tray or a hot key.
    ASSERT_EQ(ms::setup_app(*w.app), std::nullopt);
    EXPECT_EQ(w.process.stderr_lines(), c.stderr_lines);
    EXPECT_EQ(w.tray().icon().has_value(), c.tray_built);
    EXPECT_EQ(w.recorder.lines_starting("on_event main").size(), 1u);  // the hook is in place
    // Counts attempts and not successes, so it is 1 even in the rows where the combination is held
    // by others.
    EXPECT_EQ(w.recorder.lines_starting("shortcuts register").size(), 1u);
    if (!c.fail.empty() && c.fail[0].first == "menu_item quick-add") {
      // The items are created in the order show, quick-add, quit, so a failure at the second one
      // leaves the third uncreated.
      EXPECT_TRUE(w.recorder.lines_starting("menu_item quit").empty());
    }
  }
}

TEST(Tray, WithoutADefaultIconTheTrayHasNoImage) {
  World w(true, false);
  ASSERT_EQ(ms::setup_app(*w.app), std::nullopt);
  // A missing icon is not an error: the tray is still built, just without an image.
  EXPECT_EQ(w.recorder.lines_starting("tray "),
            Lines{"tray main-tray tooltip=Merivane image=none menu_on_left_click=false"});
  EXPECT_TRUE(w.process.stderr_lines().empty());
}

TEST(Tray, OnlyALeftButtonReleaseShowsTheWindow) {
  using E = plat::TrayEvent;
  struct Case {
    E event;
    bool shows;
  };
  // All three fields have to match. A click arrives as a press and a release, and reacting to just
  // the release shows the window once per click.
  const Case cases[] = {
      {{E::Kind::Click, E::Button::Left, E::State::Released}, true},
      {{E::Kind::Click, E::Button::Left, E::State::Pressed}, false},
      {{E::Kind::Click, E::Button::Right, E::State::Released}, false},
      {{E::Kind::Click, E::Button::Middle, E::State::Released}, false},
      {{E::Kind::DoubleClick, E::Button::Left, E::State::Released}, false},
      {{E::Kind::Enter, E::Button::Left, E::State::Released}, false},
      {{E::Kind::Move, E::Button::Left, E::State::Released}, false},
      {{E::Kind::Leave, E::Button::Left, E::State::Released}, false},
  };
  World w;
  ASSERT_EQ(ms::setup_app(*w.app), std::nullopt);
  for (const auto& c : cases) {
    w.start_log();
    w.tray().click(*w.app, c.event);
    const Lines shown{"send main Unminimize", "send main Show", "send main SetFocus"};
    EXPECT_EQ(w.log({"send", "emit", "request_exit"}), c.shows ? shown : Lines{});
  }
}

TEST(Tray, MenuItemsByExactId) {
  struct Case {
    const char* id;
    Lines effect;
  };
  // The last three rows differ from a real id by letter case, by an underscore or by a trailing
  // space, and have no effect.
  const Case cases[] = {
      {"show", {"send main Unminimize", "send main Show", "send main SetFocus"}},
      {"quick-add",
       {"send main Unminimize", "send main Show", "send main SetFocus", "emit quick-add null"}},
      {"quit", {"request_exit 0"}},
      {"Show", {}},
      {"quick_add", {}},
      {"quit ", {}},
  };
  for (const auto& c : cases) {
    World w;
    ASSERT_EQ(ms::setup_app(*w.app), std::nullopt);
    w.start_log();
    w.tray().choose(*w.app, c.id);
    EXPECT_EQ(w.log({"send", "emit", "request_exit"}), c.effect) << c.id;
  }
  {  // an emit that fails is dropped after the window came forward
    World w;
    ASSERT_EQ(ms::setup_app(*w.app), std::nullopt);
    // The failure is not written to stderr either, so the menu choice ends quietly.
    w.recorder.fail["emit quick-add"] = "no listener";
    w.tray().choose(*w.app, "quick-add");
    EXPECT_TRUE(w.process.stderr_lines().empty());
  }
}

TEST(Tray, WithoutAMainWindowOnlyTheEventAndTheExitRemain) {
  // No window is created, so the handler, the tray click and the menu have no main window to work
  // on.
  World w(false);
  w.start_log();
  ASSERT_EQ(ms::setup_app(*w.app), std::nullopt);
  EXPECT_TRUE(w.log({"on_event"}).empty());
  EXPECT_TRUE(w.tray().icon().has_value());
  EXPECT_EQ(w.keys().registered().size(), 1u);
  w.start_log();
  w.tray().click(*w.app, plat::TrayEvent{});
  w.tray().choose(*w.app, "show");
  w.tray().choose(*w.app, "quick-add");
  w.tray().choose(*w.app, "quit");
  // Showing needs a window and is skipped. The event and the exit go through the app, so the click
  // and "show" leave no line while "quick-add" and "quit" each leave one.
  EXPECT_EQ(w.log({"send", "emit", "request_exit"}),
            (Lines{"emit quick-add null", "request_exit 0"}));
  EXPECT_EQ(w.app->run_pending(), 0);
}

TEST(Tray, ShowGoesOnPastAFailingStep) {
  World w;
  // Unminimize and Show both fail, yet SetFocus is still sent. Each step is tried on its own, and
  // one failure does not end the sequence.
  w.recorder.fail["send main Unminimize"] = "no";
  w.recorder.fail["send main Show"] = "no";
  w.start_log();
  ms::show_main_window(*w.app);
  EXPECT_EQ(w.log({"send"}),
            (Lines{"send main Unminimize", "send main Show", "send main SetFocus"}));
}

}  // namespace
