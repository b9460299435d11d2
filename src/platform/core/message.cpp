#include "platform/core/message.h"

#include <array>

namespace plat::core {

Status parse_ipc_message(std::string_view text, Invocation& inv) {
  Json msg = Json::parse(text, nullptr, false);
  if (msg.is_discarded() || !msg.is_object()) return error("malformed bridge message");
  auto cmd = msg.find("cmd");
  if (cmd == msg.end() || !cmd->is_string()) return error("bridge message without a command");
  inv.command = cmd->get<std::string>();
  if (auto raw = msg.find("raw"); raw != msg.end()) {
    if (!raw->is_string()) return error("malformed raw body");
    auto bytes = base64_decode(raw->get_ref<const std::string&>());
    if (!bytes) return error("malformed raw body");
    inv.raw = std::move(*bytes);
    inv.args = Json::object();
  } else if (auto args = msg.find("args"); args != msg.end() && !args->is_null()) {
    inv.args = std::move(*args);
  } else {
    inv.args = Json::object();
  }
  if (auto headers = msg.find("headers"); headers != msg.end() && headers->is_object()) {
    for (auto& [k, v] : headers->items()) {
      if (v.is_string()) inv.headers[k] = v.get<std::string>();
    }
  }
  return ok();
}

std::string reply_ok(const Json& value) {
  return Json{{"ok", true}, {"value", value}}.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string reply_error(std::string_view text) {
  return Json{{"ok", false}, {"error", std::string(text)}}.dump(-1, ' ', false,
                                                                 Json::error_handler_t::replace);
}

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string base64_encode(const std::uint8_t* data, std::size_t size) {
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  for (std::size_t i = 0; i < size; i += 3) {
    std::uint32_t n = data[i] << 16;
    if (i + 1 < size) n |= data[i + 1] << 8;
    if (i + 2 < size) n |= data[i + 2];
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < size ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < size ? kAlphabet[n & 63] : '=';
  }
  return out;
}

std::optional<Bytes> base64_decode(std::string_view text) {
  std::array<int, 256> value{};
  value.fill(-1);
  for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(kAlphabet[i])] = i;
  if (text.size() % 4 != 0) return std::nullopt;
  Bytes out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int j = 0; j < 4; ++j) {
      char c = text[i + j];
      if (c == '=' && i + 4 == text.size() && j >= 2) {
        v[j] = 0;
        ++pad;
      } else {
        if (pad) return std::nullopt;
        v[j] = value[static_cast<unsigned char>(c)];
        if (v[j] < 0) return std::nullopt;
      }
    }
    std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    if (pad < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
    if (pad < 1) out.push_back(static_cast<std::uint8_t>(n));
  }
  return out;
}

}  // namespace plat::core
