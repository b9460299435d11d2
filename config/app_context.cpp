/*
 * Assembles the configuration the program is built with into one AppContext value. Constants in
 * this file supply the names, version and development URL; the security policy and page
 * permissions come from their own functions, and the asset table from the caller. The URL and
 * version are kept as text and pass through strict parsers while the context is built, so a
 * malformed constant stops the start with a FatalError instead of travelling further.
 */
#include "app_context.h"

#include "platform/api/process.h"

#include <cctype>
#include <charconv>

namespace merivane::config {

// Pixels of the default window icon (icons/32x32.rgba), embedded by the build.
extern const unsigned char kDefaultWindowIconRgba[];
// The definition must be declared extern as well, since a const at namespace scope is otherwise
// local to its own source file.
extern const std::size_t kDefaultWindowIconRgbaSize;

namespace {

constexpr std::string_view kProductName = "Merivane";
constexpr std::string_view kVersion = "0.1.1";
constexpr std::string_view kIdentifier = "com.merivane.desk";
constexpr std::string_view kDevUrl = "http://localhost:5173/";
constexpr std::string_view kDescription = "A lunar calendar, tasks and notes widget";  // 40 chars
constexpr std::string_view kPackageName = "merivane";

// Editing the description to another length fails the build until this number is changed with it.
static_assert(kDescription.size() == 40);

// Accepts plain decimal digits only: "0" passes, while "", "08", "+1", "8a" and values beyond 64
// bits fail. out may have been written even on failure, as with "8a", so use it only after true.
bool parse_number(std::string_view s, std::uint64_t& out) {
  if (s.empty() || (s.size() > 1 && s.front() == '0')) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

bool valid_identifiers(std::string_view s) {
  if (s.empty()) return false;
  std::size_t start = 0;
  // Runs one step past the end so that the last identifier is closed like the others. In "rc.1"
  // the dot moves start to 3 and the end finds "1"; in "rc." the end meets start and the text is
  // refused.
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == '.') {
      if (i == start) return false;
      start = i + 1;
      continue;
    }
    char c = s[i];
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-')) return false;
  }
  return true;
}

// Fields not set here keep the defaults of WindowConfig, among them no maximum size and no fixed
// position.
WindowConfig main_window() {
  WindowConfig w;
  w.label = "main";
  w.url = "index.html";
  w.title = std::string(kProductName);
  w.width = 1400;
  w.height = 900;
  w.min_width = 900;
  w.min_height = 600;
  w.decorations = false;
  w.transparent = true;
  return w;
}

}  // namespace

std::optional<Url> parse_url(std::string_view text) {
  Url u;
  auto colon = text.find("://");
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  u.scheme = std::string(text.substr(0, colon));
  for (char c : u.scheme)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'))
      return std::nullopt;
  std::string_view rest = text.substr(colon + 3);
  auto slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  u.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  auto port_sep = authority.rfind(':');
  if (port_sep != std::string_view::npos) {
    std::uint64_t port = 0;
    // The range is checked before narrowing, since 65536 would become 0 in 16 bits. A colon with
    // nothing after it is refused as well.
    if (!parse_number(authority.substr(port_sep + 1), port) || port > 65535) return std::nullopt;
    u.port = static_cast<std::uint16_t>(port);
    authority = authority.substr(0, port_sep);
  } else {
    u.port = u.scheme == "https" ? 443 : u.scheme == "http" ? 80 : 0;
  }
  // Tested after the port is cut off, so an authority of only ":80" is refused.
  if (authority.empty()) return std::nullopt;
  u.host = std::string(authority);
  return u;
}

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  // The build part goes first because it may contain a dash: "1.0.0-rc.1+b-2" gives build "b-2",
  // then pre "rc.1", then "1.0.0".
  auto plus = text.find('+');
  if (plus != std::string_view::npos) {
    v.build = std::string(text.substr(plus + 1));
    if (!valid_identifiers(v.build)) return std::nullopt;
    text = text.substr(0, plus);
  }
  auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    v.pre = std::string(text.substr(dash + 1));
    if (!valid_identifiers(v.pre)) return std::nullopt;
    text = text.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    if (!parse_number(text.substr(0, dot), *parts[i])) return std::nullopt;
    text = i < 2 ? text.substr(dot + 1) : std::string_view{};
  }
  return v;
}

AppContext build_app_context(PageAssetTable table) {
  AppContext ctx;
  ctx.identity = {std::string(kProductName), std::string(kVersion), std::string(kIdentifier)};
  ctx.windows.push_back(main_window());
  ctx.security.csp = configured_policy();

  auto dev = parse_url(kDevUrl);
  if (!dev) throw plat::FatalError("failed to parse the development URL");
  ctx.build.dev_url = *dev;
  ctx.build.frontend_dist = "../web/dist";

  ctx.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                      "icons/icon.icns", "icons/icon.ico"};

  auto version = parse_semver(kVersion);
  if (!version) throw plat::FatalError("failed to parse the package version");
  // The last two fields are views of this file's constants, which last as long as the program, so
  // copies of the context may keep them.
  ctx.package = {std::string(kProductName), *version, "", kDescription, kPackageName};

  // At four bytes a pixel, 32 x 32 takes 4096 bytes; the sizes given here have to change together
  // with the embedded icon.
  ctx.default_window_icon = {32, 32, {kDefaultWindowIconRgba, kDefaultWindowIconRgbaSize}};
  ctx.permissions = page_permissions();
  ctx.assets = table;
  return ctx;
}

}  // namespace merivane::config
