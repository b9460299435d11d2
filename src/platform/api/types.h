// Value types shared by every part of the platform layer.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace plat {

// Objects keep their members in the order they were written: the page receives an answer's
// members in the order the native side put them (JSON.parse keeps the text's order).
using Json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;

// nullopt = success, otherwise the error text.
using Status = std::optional<std::string>;

inline Status ok() { return std::nullopt; }
inline Status error(std::string text) { return Status{std::move(text)}; }

// A value or an error text.
template <class T>
class Outcome {
 public:
  static Outcome ok(T value) { return Outcome(std::in_place_index<0>, std::move(value)); }
  static Outcome err(std::string text) { return Outcome(std::in_place_index<1>, std::move(text)); }

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  const T& value() const& { return std::get<0>(v_); }
  T& value() & { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const std::string& error() const { return std::get<1>(v_); }

 private:
  template <std::size_t I, class V>
  Outcome(std::in_place_index_t<I> tag, V&& v) : v_(tag, std::forward<V>(v)) {}
  std::variant<T, std::string> v_;
};

// The system's handle of a top-level window (an X window id on this platform); 0 = none.
struct NativeWindow {
  std::uint64_t id = 0;
  explicit operator bool() const { return id != 0; }
  friend bool operator==(NativeWindow, NativeWindow) = default;
};

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(Point, Point) = default;
};

// An owned copy of an image: rows top to bottom, four bytes a pixel (R, G, B, A).
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Bytes rgba;
};

// What the page can read through the application commands.
struct PackageIdentity {
  std::string name;        // "Merivane"
  std::string version;     // "0.1.1"
  std::string identifier;  // "com.merivane.desk"
};

}  // namespace plat
