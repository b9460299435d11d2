// The application context: everything the shell reads of the compiled-in configuration.
#pragma once

#include "assets.h"
#include "permissions.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace merivane::config {

struct Identity {
  std::string product_name;  // "Merivane"
  std::string version;       // "0.1.1"
  std::string identifier;    // "com.merivane.desk": names the per-user folders
};

struct WindowConfig {
  std::string label;
  std::string url;  // a path of the embedded page
  std::string title;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height;
  std::optional<double> max_width, max_height;
  std::optional<double> x, y;
  bool create = true;
  bool visible = true;
  bool focus = true;
  bool focusable = true;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool transparent = false;
  bool fullscreen = false;
  bool maximized = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool skip_taskbar = false;
  bool shadow = true;
  bool drag_drop_enabled = true;
  bool content_protected = false;
  bool incognito = false;
  bool use_https_scheme = false;
  bool zoom_hotkeys_enabled = false;
  bool javascript_disabled = false;
  bool browser_extensions_enabled = false;
  bool general_autofill_enabled = true;
};

struct SecurityConfig {
  std::string csp;  // the configured policy; completed per served page
  std::optional<std::string> dev_csp;
  bool freeze_prototype = false;
  bool dangerous_disable_asset_csp_modification = false;
  bool asset_protocol_enabled = false;
  std::vector<std::string> asset_protocol_scope;
  std::vector<std::string> capabilities;
  std::vector<std::pair<std::string, std::string>> extra_headers;
};

struct Url {
  std::string scheme, host;
  std::uint16_t port = 0;
  std::string path;
};

struct BuildConfig {
  Url dev_url;
  std::string frontend_dist;
};

struct BundleConfig {
  std::vector<std::string> icons;
};

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre, build;
  friend bool operator==(const SemVer&, const SemVer&) = default;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string_view description;
  std::string_view package_name;
};

// 32 x 32, RGBA, rows top to bottom; read-only data of the program image.
struct IconView {
  std::uint32_t width = 0, height = 0;
  std::span<const std::uint8_t> rgba;
};

struct AppContext {
  Identity identity;
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  BuildConfig build;
  BundleConfig bundle;
  PackageInfo package;
  IconView default_window_icon;
  PagePermissions permissions;
  PageAssetTable assets;
};

// Builds the context once at start-up (on the context thread). A failure throws
// plat::FatalError.
AppContext build_app_context(PageAssetTable table);

// The two parses the build relies on; nullopt on malformed text.
std::optional<Url> parse_url(std::string_view text);
std::optional<SemVer> parse_semver(std::string_view text);

}  // namespace merivane::config
