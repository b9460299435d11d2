/*
 * Sends app commands through the dispatcher with JSON arguments and checks which calls are
 * refused, with what text, and what reaches the command bodies. run() wraps one call and returns
 * what its recording reply holds. The CommandsTest fixture swaps three bodies for recorders or a
 * stub, so argument decoding is tested without a desktop, hot keys or network. The bodies and the
 * flags are shared by the whole process, so tests reset them or measure from their current value.
 * The remaining tests call the rectangle decoder, the real bodies and the pin state directly.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "commands.h"
#include "support/fake_app.h"
#include "window_state.h"

namespace ms = merivane::shell;
using testing_support::FakeApp;
using testing_support::make_invocation;
using testing_support::RecordingReply;

namespace {

// handled is what the dispatcher returned and says that the name was recognised, not that the call
// succeeded: a refused argument gives handled together with an error.
struct Answer {
  bool handled = false;
  std::optional<plat::Json> value;
  std::optional<std::string> error;
};

// Reads the reply as soon as dispatch returns, without waiting. An answer that comes later would
// show up here as neither value nor error.
Answer run(FakeApp& app, const std::string& command, const std::string& args_json) {
  auto reply = std::make_shared<RecordingReply>();
  auto inv = make_invocation(app, command, plat::Json::parse(args_json), reply);
  Answer a;
  a.handled = ms::dispatch_app_command(app, std::move(inv));
  a.value = reply->value();
  a.error = reply->error();
  return a;
}

class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The flag is global and the tests of this fixture change it, so each one has to start from
    // false.
    ms::close_to_quit.store(false);
    // Must be copied before the replacements below, or TearDown would put the recorders back
    // instead of the real bodies.
    saved_ = ms::command_bodies();
    // The lambdas capture the fixture, so they must not stay in the shared table once it is
    // destroyed; TearDown takes them out.
    ms::command_bodies().pin_to_desktop = [this](const std::shared_ptr<plat::Window>&, bool pinned,
                                                 const std::optional<ms::BtnRect>& btn) {
      pin_calls.push_back({pinned, btn});
      return plat::Status{};
    };
    ms::command_bodies().register_quick_add_hotkey = [this](plat::App&, const std::string& id) {
      hotkeys.push_back(id);
      return plat::Status{};
    };
    // The real lookup would reach the outside service.
    ms::command_bodies().ip_locate_direct = [](std::shared_ptr<plat::Reply> reply) {
      reply->reject("stub");
    };
  }
  // GoogleTest runs this after a fatal assertion in the test body too, so later tests find the
  // original bodies.
  void TearDown() override { ms::command_bodies() = saved_; }

  FakeApp app;
  ms::CommandBodies saved_;
  // One entry per pin_to_desktop call that got past argument decoding, in call order: the pinned
  // argument and the button rectangle, if one was given.
  std::vector<std::pair<bool, std::optional<ms::BtnRect>>> pin_calls;
  std::vector<std::string> hotkeys;
};

}  // namespace

TEST(BtnRectDecoding, Table) {
  struct Case {
    const char* json;
    std::optional<ms::BtnRect> rect;  // nullopt: refused
    // Matched as a substring of the error. The empty default is found in any string, so a refused
    // row without a text would check the refusal alone.
    const char* reason_part = "";
  };
  const ms::BtnRect r{10, 20, 30, 40};
  // The numeric limits are those of a 32-bit integer: 2147483647 is accepted and 2147483648
  // refused. Array elements are decoded before the length is judged, so [10,"a",30] complains
  // about "a" and not about its three elements, while [10,20,30] reports length 3. Extra object
  // members are ignored, extra array elements are not.
  const Case cases[] = {
      {R"({"x":10,"y":20,"width":30,"height":40})", r},
      {R"([10,20,30,40])", r},
      {R"({"x":10,"y":20,"width":30,"height":40,"extra":"ignored"})", r},
      {R"({"x":-2147483648,"y":2147483647,"width":0,"height":-1})",
       ms::BtnRect{-2147483648, 2147483647, 0, -1}},
      {R"({"x":10.0,"y":20,"width":30,"height":40})", std::nullopt, "invalid type: floating point"},
      {R"({"x":1e1,"y":20,"width":30,"height":40})", std::nullopt, "invalid type: floating point"},
      {R"({"x":2147483648,"y":20,"width":30,"height":40})", std::nullopt,
       "invalid value: integer `2147483648`, expected i32"},
      {R"({"x":-2147483649,"y":20,"width":30,"height":40})", std::nullopt, "invalid value"},
      {R"([10,20,30])", std::nullopt, "invalid length 3, expected struct BtnRect with 4 elements"},
      {R"([])", std::nullopt, "invalid length 0, expected struct BtnRect with 4 elements"},
      {R"([10,20,30,40,50])", std::nullopt, "invalid length 5, expected fewer elements"},
      {R"([10,20,30,40,"not examined"])", std::nullopt, "invalid length 5"},
      {R"([10,"a",30])", std::nullopt, "invalid type: string \"a\", expected i32"},
      {R"({"x":10,"y":20,"width":30})", std::nullopt, "missing field `height`"},
      {R"({"height":1,"width":1})", std::nullopt, "missing field `x`"},
      {R"("10,20,30,40")", std::nullopt, "expected struct BtnRect"},
      {R"(7)", std::nullopt, "expected struct BtnRect"},
      {R"(true)", std::nullopt, "expected struct BtnRect"},
      // Members are checked in ascending name order: height, width, x, y.
      {R"({"x":"a","y":"b"})", std::nullopt, "string \"a\""},
      {R"({"x":"a","height":1.5})", std::nullopt, "floating point `1.5`"},
      {R"({"y":true,"width":null,"x":1})", std::nullopt, "invalid type: null"},
  };
  for (const auto& c : cases) {
    auto out = ms::deserialize_btn_rect(plat::Json::parse(c.json));
    if (c.rect) {
      // The streamed out.error() is evaluated only when the assertion fails, which is just when
      // there is an error to read.
      ASSERT_TRUE(out.has_value()) << c.json << ": " << out.error();
      EXPECT_EQ(out.value(), *c.rect) << c.json;
    } else {
      ASSERT_FALSE(out.has_value()) << c.json;
      EXPECT_NE(out.error().find(c.reason_part), std::string::npos)
          << c.json << " gave " << out.error();
    }
  }
}

TEST_F(CommandsTest, ArgumentTable) {
  struct Case {
    const char* command;
    const char* args;
    const char* error_part;  // nullptr: answered null
  };
  // The payload must be a JSON string, whatever its text: "" passes and the object {} is refused.
  // Booleans are not converted from 1, null or "true". The row with only a bad btn shows the
  // reading order, since the error names the absent pinned and not btn.
  const Case cases[] = {
      {"update_widget", R"({"payload":""})", nullptr},
      {"update_widget", R"({"payload":"{\"a\":1}","other":5})", nullptr},
      {"update_widget", R"({"payload":{}})", "`payload` of command `update_widget`"},
      {"update_widget", R"({})", "missing required key payload"},
      {"sync_reminders", R"({"payload":"[]"})", nullptr},
      {"sync_reminders", R"({"payload":null})", "`payload` of command `sync_reminders`"},
      {"set_close_to_quit", R"({"enabled":1})", "`enabled` of command `set_close_to_quit`"},
      {"set_close_to_quit", R"({"enabled":null})", "invalid type: null, expected a boolean"},
      {"set_close_to_quit", R"({"enabled":"true"})", "expected a boolean"},
      {"set_close_to_quit", R"({})", "missing required key enabled"},
      {"set_quick_add_hotkey", R"({})", "`hotkeyId` of command `set_quick_add_hotkey`"},
      {"set_quick_add_hotkey", R"({"hotkeyId":3})", "expected a string"},
      {"pin_to_desktop", R"({"pinned":"yes"})", "`pinned` of command `pin_to_desktop`"},
      // An invalid rectangle fails the whole call even when unpinning...
      {"pin_to_desktop", R"({"pinned":false,"btn":[1,2,3]})",
       "invalid argument `btn` of command `pin_to_desktop`: invalid length 3"},
      // ...and the arguments are read in order window, pinned, btn.
      {"pin_to_desktop", R"({"btn":"bad"})", "missing required key pinned"},
      {"ip_locate_direct", R"({"anything":1})", nullptr},
  };
  for (const auto& c : cases) {
    auto a = run(app, c.command, c.args);
    EXPECT_TRUE(a.handled) << c.command << c.args;
    // The fixture's stub rejects this command, so the null answer that its row would stand for
    // cannot be checked; the row proves just that the name is handled.
    if (std::string(c.command) == "ip_locate_direct") continue;  // answered by its task
    if (c.error_part) {
      ASSERT_TRUE(a.error) << c.command << c.args;
      EXPECT_NE(a.error->find(c.error_part), std::string::npos) << *a.error;
    } else {
      ASSERT_TRUE(a.value) << c.command << c.args << " " << a.error.value_or("");
      // Success without a result is a JSON null, which is different from an optional that holds no
      // value.
      EXPECT_TRUE(a.value->is_null());
    }
  }
  // None of the refused calls reached a command body or changed the flag.
  EXPECT_TRUE(pin_calls.empty());
  // The accepted rows call neither recorder, so one entry would mean that a refused call got
  // through.
  EXPECT_TRUE(hotkeys.empty());
  EXPECT_FALSE(ms::close_to_quit.load());
}

TEST_F(CommandsTest, CommandsReachTheirBodies) {
  // This tests that a value was answered, not that it is true: the command answers null.
  EXPECT_TRUE(run(app, "set_close_to_quit", R"({"enabled":true})").value);
  EXPECT_TRUE(ms::close_to_quit.load());
  // A refused call keeps the last stored value.
  EXPECT_TRUE(run(app, "set_close_to_quit", R"({"enabled":0})").error);
  EXPECT_TRUE(ms::close_to_quit.load());
  EXPECT_TRUE(run(app, "set_close_to_quit", R"({"enabled":false})").value);
  EXPECT_FALSE(ms::close_to_quit.load());

  run(app, "pin_to_desktop", R"({"pinned":true,"btn":{"x":1,"y":2,"width":3,"height":4}})");
  // A null btn is accepted and reaches the body as no rectangle, unlike a malformed one, which
  // refuses the call.
  run(app, "pin_to_desktop", R"({"pinned":true,"btn":null})");
  run(app, "pin_to_desktop", R"({"pinned":false})");
  // Fatal on purpose of the lines below, which index the vector and would read past its end if a
  // call were lost.
  ASSERT_EQ(pin_calls.size(), 3u);
  // The outer parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(pin_calls[0].second, (ms::BtnRect{1, 2, 3, 4}));
  EXPECT_FALSE(pin_calls[1].second);
  EXPECT_FALSE(pin_calls[2].first);

  // Any text reaches the hot-key body, which decides what it supports.
  run(app, "set_quick_add_hotkey", R"({"hotkeyId":"ALT+SHIFT+C"})");
  // The text arrives in its original case, so any normalising is up to the body.
  EXPECT_EQ(hotkeys, std::vector<std::string>{"ALT+SHIFT+C"});
}

TEST_F(CommandsTest, RawBodyFailsEveryArgument) {
  for (const char* command : {"set_close_to_quit", "update_widget", "pin_to_desktop"}) {
    auto reply = std::make_shared<RecordingReply>();
    // The JSON arguments are an empty object. If the raw body were ignored, the error would be
    // about a missing key, so the text checked below tells the two apart.
    auto inv = make_invocation(app, command, plat::Json::object(), reply);
    // The bytes spell true, which is valid JSON, yet they must not be decoded as an argument.
    inv.raw = plat::Bytes{'t', 'r', 'u', 'e'};
    EXPECT_TRUE(ms::dispatch_app_command(app, std::move(inv)));
    ASSERT_TRUE(reply->error()) << command;
    EXPECT_NE(reply->error()->find("raw body"), std::string::npos);
  }
  EXPECT_FALSE(ms::close_to_quit.load());
}

// Names are compared whole and as they stand: another case, a trailing space or newline, a prefix
// and the empty name all fail. An unhandled call must leave its reply unanswered. The arguments
// carry enabled true, so a loose match on set_close_to_quit would show in the flag.
TEST_F(CommandsTest, OnlyTheSixExactNamesAreHandled) {
  for (const char* name : {"Set_close_to_quit", "set_close_to_quit ", "set_close", "",
                           "plugin:window|close", "pin_to_desktop\n"}) {
    auto reply = std::make_shared<RecordingReply>();
    EXPECT_FALSE(ms::dispatch_app_command(
        app, make_invocation(app, name, plat::Json::parse(R"({"enabled":true})"), reply)))
        << name;
    EXPECT_FALSE(reply->answered()) << name;
  }
  EXPECT_FALSE(ms::close_to_quit.load());
}

// A stand-in window without its application and an application without global shortcuts:
// the real bodies answer errors. (The real ip_locate_direct is tested against a local stub.)
TEST(CommandBodiesDefault, RealBodiesAnswerErrorsWithoutDesktopOrShortcuts) {
  FakeApp app;
  for (const char* c : {R"(["pin_to_desktop", {"pinned":false}])",
                        R"(["set_quick_add_hotkey", {"hotkeyId":"alt+shift+c"}])"}) {
    // Each string is a two-element array: spec[0] is the command name and spec[1] its arguments.
    auto spec = plat::Json::parse(c);
    auto reply = std::make_shared<RecordingReply>();
    EXPECT_TRUE(ms::dispatch_app_command(
        app, make_invocation(app, spec[0].get<std::string>(), spec[1], reply)));
    // The real bodies need not have answered when dispatch returns, so the reply is awaited before
    // its error is read.
    ASSERT_TRUE(reply->wait());
    EXPECT_TRUE(reply->error()) << c;
  }
}

TEST(WindowState, PinRectContainment) {
  struct Case {
    ms::BtnRect btn;
    std::int32_t px, py;
    bool inside;
  };
  // from() turns position and size into edges, with right and bottom exclusive: {10,20,30,40}
  // covers x from 10 to 39 and y from 20 to 59. A width of -5 puts right at 5, left of the left
  // edge at 10, so x = 7 is outside.
  const Case cases[] = {
      {{10, 20, 30, 40}, 10, 20, true},  // left and top edges belong to the button
      {{10, 20, 30, 40}, 39, 59, true},
      {{10, 20, 30, 40}, 40, 30, false},  // x == right
      {{10, 20, 30, 40}, 15, 60, false},  // y == bottom
      {{10, 20, 30, 40}, 9, 30, false},
      {{10, 20, 0, 40}, 10, 20, false},                  // zero width
      {{10, 20, 30, 0}, 10, 20, false},                  // zero height
      {{10, 20, -5, 40}, 7, 25, false},                  // negative width
      {{2147483600, 0, 100, 10}, 2147483610, 5, false},  // right wraps negative
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ms::PinRect::from(c.btn).contains(c.px, c.py), c.inside)
        << c.btn.x << "," << c.btn.y << " " << c.btn.width << "x" << c.btn.height << " @ " << c.px
        << "," << c.py;
  }
  // 2147483600 + 100 is 2147483700, which does not fit in 32 bits; less 4294967296 it becomes
  // -2147483596. The edge wraps and the rectangle then holds no point.
  EXPECT_EQ(ms::PinRect::from({2147483600, 0, 100, 10}).right, -2147483596);
}

TEST(WindowState, PairedFlagChanges) {
  // The counter is global and may have moved already, so the steps are measured from its present
  // value.
  const auto g0 = ms::pin_generation.load();
  EXPECT_EQ(ms::mark_unpinned(), g0 + 1);  // an unpin while unpinned still counts
  EXPECT_FALSE(ms::pinned_flag.load());
  EXPECT_EQ(ms::mark_pinned(), g0 + 2);
  EXPECT_TRUE(ms::pinned_flag.load());
  // Pinning raises the watch flag together with the pinned flag, and unpinning lowers both.
  EXPECT_TRUE(ms::pin_watch_flag.load());
  EXPECT_EQ(ms::mark_unpinned(), g0 + 3);
  EXPECT_FALSE(ms::pin_watch_flag.load());

  ms::saved_window_state.store({plat::NativeWindow{5}, 0x20000});
  // take() hands out the stored state and empties the slot, so a second take finds nothing.
  EXPECT_TRUE(ms::saved_window_state.take());
  EXPECT_FALSE(ms::saved_window_state.take());
  ms::pin_button_rect.store(ms::PinRect::from({1, 2, 3, 4}));
  // The rectangle is kept as edges, so right is 1 + 3 = 4 and bottom is 2 + 4 = 6.
  EXPECT_EQ(ms::pin_button_rect.read(), (ms::PinRect{1, 2, 4, 6}));
  ms::pin_button_rect.clear();
  EXPECT_FALSE(ms::pin_button_rect.read());
}
