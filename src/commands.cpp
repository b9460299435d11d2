/*
 * Turns a page's call, a command name with JSON arguments, into a native action and a reply.
 * dispatch_app_command matches the name, the readers check and decode the arguments, and where a
 * command has an entry in the command_bodies table, that entry does the work. A reader's error
 * text becomes the rejection, so a body with arguments runs only once they have decoded. Replies
 * are sent before the dispatcher returns, except for ip_locate_direct, whose body answers from a
 * worker.
 */
#include "commands.h"

#include "hotkey.h"
#include "ip_locate.h"
#include "pin.h"

#include <array>
#include <limits>

namespace merivane::shell {
namespace {

// For key `enabled` of `set_close_to_quit` the text starts "invalid argument `enabled` of command
// `set_close_to_quit`: " and ends with the reason.
std::string arg_error(std::string_view command, std::string_view key, std::string_view reason) {
  return "invalid argument `" + std::string(key) + "` of command `" + std::string(command) +
         "`: " + std::string(reason);
}

// How an unexpected value is named in a decoding reason.
std::string describe(const plat::Json& v) {
  switch (v.type()) {
    case plat::Json::value_t::null:
      return "null";
    case plat::Json::value_t::boolean:
      return "boolean `" + v.dump() + "`";
    case plat::Json::value_t::number_integer:
    case plat::Json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case plat::Json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case plat::Json::value_t::string:
      // dump() already adds double quotes and escapes, so no backticks are put around it.
      return "string " + v.dump();
    case plat::Json::value_t::array:
      return "sequence";
    case plat::Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

// The unsigned case must come first, because is_number_integer is also true for unsigned values.
// Read as int64, 18446744073709551615 would wrap to -1 and pass the range check.
plat::Outcome<std::int32_t> read_i32(const plat::Json& v) {
  constexpr std::string_view expected = "expected i32";
  if (v.is_number_unsigned()) {
    // 2147483647 is accepted and 2147483648 is refused.
    if (v.get<std::uint64_t>() > std::uint64_t{std::numeric_limits<std::int32_t>::max()}) {
      return plat::Outcome<std::int32_t>::err("invalid value: " + describe(v) + ", " +
                                              std::string(expected));
    }
    return plat::Outcome<std::int32_t>::ok(static_cast<std::int32_t>(v.get<std::uint64_t>()));
  }
  if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    if (n < std::numeric_limits<std::int32_t>::min() ||
        n > std::numeric_limits<std::int32_t>::max()) {
      return plat::Outcome<std::int32_t>::err("invalid value: " + describe(v) + ", " +
                                              std::string(expected));
    }
    return plat::Outcome<std::int32_t>::ok(static_cast<std::int32_t>(n));
  }
  // A whole number written with a fraction or an exponent is still refused.
  return plat::Outcome<std::int32_t>::err("invalid type: " + describe(v) + ", " +
                                          std::string(expected));
}

// A status that tests true holds an error text, the reverse of Outcome, which tests true on
// success.
void answer(plat::Invocation& inv, const plat::Status& status) {
  if (!inv.reply) return;
  if (status) {
    inv.reply->reject(*status);
  } else {
    inv.reply->resolve(nullptr);
  }
}

}  // namespace

// A key that is present but null passes the presence test and then fails on its kind, giving
// "invalid type: null, expected a string" or the boolean equivalent.
plat::Outcome<plat::Json> get_command_arg(const plat::Invocation& inv, std::string_view command,
                                          std::string_view key, ArgKind kind) {
  using R = plat::Outcome<plat::Json>;
  if (inv.raw) {
    return R::err(arg_error(command, key, "expected named JSON arguments, got a raw body"));
  }
  if (!inv.args.is_object() || !inv.args.contains(key)) {
    return R::err(arg_error(command, key, "missing required key " + std::string(key)));
  }
  const auto& v = inv.args.at(std::string(key));
  if (kind == ArgKind::String && !v.is_string()) {
    return R::err(arg_error(command, key, "invalid type: " + describe(v) + ", expected a string"));
  }
  if (kind == ArgKind::Boolean && !v.is_boolean()) {
    return R::err(arg_error(command, key, "invalid type: " + describe(v) + ", expected a boolean"));
  }
  return R::ok(v);
}

// Both forms report a bad value before a wrong shape: {"width": "a"} fails on the string, not on
// the missing `x`.
plat::Outcome<BtnRect> deserialize_btn_rect(const plat::Json& value) {
  using R = plat::Outcome<BtnRect>;
  BtnRect rect;
  if (value.is_object()) {
    // Members are visited in ascending byte order of their names (height, width, x, y), so the
    // first bad value in that order is the one reported, whatever order the page wrote them in.
    bool seen_x = false, seen_y = false, seen_w = false, seen_h = false;
    const std::pair<const char*, std::pair<std::int32_t*, bool*>> fields[] = {
        {"height", {&rect.height, &seen_h}},
        {"width", {&rect.width, &seen_w}},
        {"x", {&rect.x, &seen_x}},
        {"y", {&rect.y, &seen_y}},
    };
    for (const auto& [name, target] : fields) {
      const auto member = value.find(name);
      // Absence is only noted here through the seen flag, so that bad values in later members are
      // still found first. Members with other names are never looked up and so are ignored.
      if (member == value.end()) continue;
      auto n = read_i32(*member);
      if (!n) return R::err(n.error());
      *target.first = n.value();
      *target.second = true;
    }
    // Missing fields are reported in the order x, y, width, height, unlike the visiting order
    // above: {"x": 1} names `y`.
    if (!seen_x) return R::err("missing field `x`");
    if (!seen_y) return R::err("missing field `y`");
    if (!seen_w) return R::err("missing field `width`");
    if (!seen_h) return R::err("missing field `height`");
    return R::ok(rect);
  }
  if (value.is_array()) {
    // Position decides the meaning: [10, 20, 30, 40] is x 10, y 20, width 30, height 40.
    std::array<std::int32_t*, 4> fields = {&rect.x, &rect.y, &rect.width, &rect.height};
    const std::size_t len = value.size();
    // At most four elements are decoded, so for [1, 2, 3, 4, "a"] the string is not examined and
    // the length 5 is reported.
    for (std::size_t i = 0; i < fields.size() && i < len; ++i) {
      auto n = read_i32(value[i]);
      if (!n) return R::err(n.error());
      *fields[i] = n.value();
    }
    if (len < 4) {
      return R::err("invalid length " + std::to_string(len) +
                    ", expected struct BtnRect with 4 elements");
    }
    if (len > 4) {
      return R::err("invalid length " + std::to_string(len) + ", expected fewer elements in array");
    }
    return R::ok(rect);
  }
  return R::err("invalid type: " + describe(value) + ", expected struct BtnRect");
}

// The outer Outcome carries a decoding error and the inner optional carries absence, so callers
// must test both.
plat::Outcome<std::optional<BtnRect>> read_btn_rect_arg(const plat::Invocation& inv) {
  using R = plat::Outcome<std::optional<BtnRect>>;
  constexpr std::string_view command = "pin_to_desktop", key = "btn";
  if (inv.raw) {
    return R::err(arg_error(command, key, "expected named JSON arguments, got a raw body"));
  }
  // Unlike in get_command_arg, a missing key is no error here, and null counts as missing.
  if (!inv.args.is_object() || !inv.args.contains(key) || inv.args.at(std::string(key)).is_null()) {
    return R::ok(std::nullopt);
  }
  auto rect = deserialize_btn_rect(inv.args.at(std::string(key)));
  if (!rect) return R::err(arg_error(command, key, rect.error()));
  return R::ok(rect.value());
}

CommandBodies& command_bodies() {
  // The table is built on the first call and shared afterwards, so an entry assigned through the
  // returned reference is the one later dispatches run. The lambda fits ip_locate_direct to a slot
  // that passes only the reply, leaving the address and time limit to their defaults.
  static CommandBodies bodies{
      &pin_to_desktop,
      &register_quick_add_hotkey,
      [](std::shared_ptr<plat::Reply> reply) { ip_locate_direct(reply); },
  };
  return bodies;
}

bool dispatch_app_command(plat::App& app, plat::Invocation&& inv) {
  const std::string& name = inv.command;
  // Returns true although the command failed: true means the name was recognised, and the
  // rejection already carries the error.
  auto fail = [&](const std::string& text) {
    if (inv.reply) inv.reply->reject(text);
    return true;
  };

  if (name == "update_widget" || name == "sync_reminders") {
    // Mobile-host commands: the payload must still be a text, but nothing is done with it.
    auto payload = get_command_arg(inv, name, "payload", ArgKind::String);
    if (!payload) return fail(payload.error());
    answer(inv, plat::ok());
    return true;
  }
  if (name == "pin_to_desktop") {
    // Checked before the arguments, so a call without a window gets this error even when `pinned`
    // is bad too.
    if (!inv.window) return fail(arg_error(name, "window", "the calling web view has no window"));
    auto pinned = get_command_arg(inv, name, "pinned", ArgKind::Boolean);
    if (!pinned) return fail(pinned.error());
    auto btn = read_btn_rect_arg(inv);
    if (!btn) return fail(btn.error());
    answer(inv,
           command_bodies().pin_to_desktop(inv.window, pinned.value().get<bool>(), btn.value()));
    return true;
  }
  if (name == "ip_locate_direct") {
    // Arguments are ignored; the lookup answers from a worker when it ends.
    auto reply = inv.reply;
    auto body = command_bodies().ip_locate_direct;
    // The task holds its own copies of reply and body, since it can run after this function has
    // returned and its locals are gone.
    app.spawn_async([reply, body] { body(reply); });
    return true;
  }
  if (name == "set_close_to_quit") {
    auto enabled = get_command_arg(inv, name, "enabled", ArgKind::Boolean);
    if (!enabled) return fail(enabled.error());
    // Relaxed order covers the flag alone; a reader that sees the new value may not assume that
    // other writes are visible too.
    close_to_quit.store(enabled.value().get<bool>(), std::memory_order_relaxed);
    answer(inv, plat::ok());
    return true;
  }
  if (name == "set_quick_add_hotkey") {
    auto id = get_command_arg(inv, name, "hotkeyId", ArgKind::String);
    if (!id) return fail(id.error());
    answer(inv, command_bodies().register_quick_add_hotkey(app, id.value().get<std::string>()));
    return true;
  }
  return false;
}

}  // namespace merivane::shell
