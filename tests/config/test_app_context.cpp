// The compiled-in application context.
#include <gtest/gtest.h>

#include "app_context.h"

namespace {

using namespace merivane::config;

// Pins the built-in values field by field, so a deliberate change to the configuration has to be
// made here too.
TEST(AppContext, CarriesIdentityWindowAndPackage) {
  const AppContext ctx = build_app_context(embedded_page_assets());
  EXPECT_EQ(ctx.identity.product_name, "Merivane");
  EXPECT_EQ(ctx.identity.version, "0.1.1");
  EXPECT_EQ(ctx.identity.identifier, "com.merivane.desk");

  // ASSERT stops the test here on a wrong count, before windows[0] is read.
  ASSERT_EQ(ctx.windows.size(), 1u);
  const WindowConfig& w = ctx.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Merivane");
  EXPECT_EQ(w.width, 1400);
  EXPECT_EQ(w.height, 900);
  EXPECT_EQ(w.min_width, 900);
  EXPECT_EQ(w.min_height, 600);
  EXPECT_FALSE(w.max_width.has_value());
  EXPECT_FALSE(w.max_height.has_value());
  EXPECT_FALSE(w.decorations);
  EXPECT_TRUE(w.transparent);
  // Flags expected on are joined into one check; a failure does not say which of them was off.
  EXPECT_TRUE(w.create && w.visible && w.focus && w.resizable && w.maximizable &&
              w.minimizable && w.closable && w.shadow && w.drag_drop_enabled &&
              w.general_autofill_enabled);
  EXPECT_FALSE(w.fullscreen || w.maximized || w.always_on_top || w.always_on_bottom ||
               w.skip_taskbar || w.content_protected || w.incognito || w.use_https_scheme ||
               w.zoom_hotkeys_enabled);

  EXPECT_EQ(ctx.package.name, "Merivane");
  // The version text 0.1.1 in parsed form: three numbers, with pre-release and build metadata
  // empty.
  EXPECT_EQ(ctx.package.version, (SemVer{0, 1, 1, "", ""}));
  EXPECT_EQ(ctx.package.authors, "");
  EXPECT_EQ(ctx.package.description.size(), 40u);
  EXPECT_EQ(ctx.package.package_name, "merivane");

  EXPECT_EQ(ctx.build.dev_url.scheme, "http");
  EXPECT_EQ(ctx.build.dev_url.port, 5173);
  EXPECT_EQ(ctx.build.dev_url.path, "/");
  EXPECT_EQ(ctx.build.frontend_dist, "../web/dist");
  EXPECT_EQ(ctx.bundle.icons,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                      "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_FALSE(ctx.security.csp.empty());
  EXPECT_FALSE(ctx.security.freeze_prototype);
  EXPECT_FALSE(ctx.security.asset_protocol_enabled);
  EXPECT_TRUE(ctx.security.asset_protocol_scope.empty());
  EXPECT_FALSE(ctx.permissions.allowed.empty());
  // Compared with a fresh call instead of a fixed number, so adding a page file does not break the
  // test.
  EXPECT_EQ(ctx.assets.assets.size(), embedded_page_assets().assets.size());
}

TEST(AppContext, DefaultWindowIconIs32x32RgbaWithTransparentCorners) {
  const AppContext ctx = build_app_context(embedded_page_assets());
  const IconView& icon = ctx.default_window_icon;
  ASSERT_EQ(icon.width, 32u);
  ASSERT_EQ(icon.height, 32u);
  // 32 * 32 pixels at 4 bytes each make 4096, which also keeps the index arithmetic below in
  // range.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // Rows are stored one after another and alpha is the fourth byte of a pixel: (31, 31) gives (31
  // * 32 + 31) * 4 + 3 = 4095, the last byte.
  auto alpha = [&](int x, int y) { return icon.rgba[(y * 32 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(31, 0), 0);
  EXPECT_EQ(alpha(0, 31), 0);
  EXPECT_EQ(alpha(31, 31), 0);
  EXPECT_EQ(alpha(16, 16), 255);
}

TEST(AppContext, SemverParsing) {
  EXPECT_EQ(parse_semver("0.1.1"), (SemVer{0, 1, 1, "", ""}));
  EXPECT_EQ(parse_semver("1.2.3-rc.1+b5"), (SemVer{1, 2, 3, "rc.1", "b5"}));
  // Rejected in turn: empty text, too few parts, too many parts, a leading zero, a non-number, an
  // empty pre-release after the dash, an empty middle part and a "v" prefix.
  for (const char* bad : {"", "0.1", "0.1.1.1", "01.1.1", "0.1.x", "0.1.1-", "0..1", "v0.1.1"})
    EXPECT_FALSE(parse_semver(bad).has_value()) << bad;
}

TEST(AppContext, UrlParsing) {
  auto u = parse_url("http://localhost:5173/");
  // Guards the dereferences below, which need a parsed value.
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(u->host, "localhost");
  EXPECT_EQ(u->port, 5173);
  // With no port or path in the text, https supplies 443 and the path becomes "/".
  EXPECT_EQ(parse_url("https://example.org")->port, 443);
  EXPECT_EQ(parse_url("https://example.org")->path, "/");
  // Rejected in turn: empty text, no "://" after a scheme, no host, a port above 65535 and a port
  // that is not a number.
  for (const char* bad : {"", "localhost:5173", "http://", "http://host:99999/", "http://host:x/"})
    EXPECT_FALSE(parse_url(bad).has_value()) << bad;
}

}  // namespace
