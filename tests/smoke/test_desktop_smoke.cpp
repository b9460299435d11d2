// The desktop window on the real GTK backend: it shows the page from the embedded table, the
// page's script runs and reaches the native side, and the page's storage survives a restart.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "host_runs.h"

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Outcome = test_support::CommandResult;
using test_support::run_command;

namespace {

// The last line of the output that is a JSON object.
Json report_of(const std::string& out) {
  auto lines = test_support::json_lines(out);
  return lines.empty() ? Json() : lines.back();
}

class DesktopSmoke : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
    home_ = std::make_unique<test_support::ScratchHome>("merivane-smoke");
  }
  Outcome host(const std::string& mode) {
    return run_command(home_->env_command() + " timeout 90 " + MERIVANE_SMOKE_HOST + " " + mode);
  }
  std::unique_ptr<test_support::ScratchHome> home_;
};

TEST_F(DesktopSmoke, WindowShowsTheEmbeddedPageAndStorageSurvivesARestart) {
  Outcome first = host("write");
  ASSERT_EQ(first.exit_code, 0) << first.out;
  EXPECT_NE(first.out.find("setup-sees-window"), std::string::npos) << first.out;
  Json r = report_of(first.out);
  ASSERT_TRUE(r.is_object()) << first.out;
  ASSERT_FALSE(r.contains("error")) << r.dump(2);

  // The window.
  EXPECT_EQ(r["title"], "Merivane");
  EXPECT_EQ(r["width"], 1400);
  EXPECT_EQ(r["height"], 900);
  EXPECT_EQ(r["visible"], true);

  // The page from the embedded table, its script run, the bridge answering.
  EXPECT_EQ(r["location"], "merivane://localhost/index.html");
  EXPECT_EQ(r["rendered"], true);
  EXPECT_EQ(r["bridgeType"], "object");
  EXPECT_EQ(r["bridgeFrozen"], true);
  EXPECT_EQ(r["metadata"], (Json{{"windowLabel", "main"}, {"webviewLabel", "main"}}));
  EXPECT_EQ(r["version"], "0.1.1");
  EXPECT_EQ(r["unknown"], "command no_such_command not found");
  EXPECT_TRUE(r["closeToQuit"].is_null());

  // How the files are served.
  ASSERT_TRUE(r["csp"].is_string());
  EXPECT_NE(r["csp"].get<std::string>().find("script-src 'self' 'sha256-"), std::string::npos);
  EXPECT_EQ(r["htmlType"], "text/html; charset=utf-8");
  EXPECT_EQ(r["jsType"], "text/javascript");
  EXPECT_EQ(r["routeGivesShell"], true);
  EXPECT_GT(r["soundBytes"].get<int>(), 100000);
  EXPECT_EQ(r["chunkExports"],
            (Json{"fetch", "isPermissionGranted,requestPermission,sendNotification", "save",
                  "writeFile"}));

  EXPECT_EQ(r["localStorage"], "kept");
  EXPECT_EQ(r["indexedDB"], "kept-too");

  // A second run on the same data folder sees what the first one stored.
  Outcome second = host("read");
  ASSERT_EQ(second.exit_code, 0) << second.out;
  Json again = report_of(second.out);
  ASSERT_TRUE(again.is_object()) << second.out;
  EXPECT_EQ(again["localStorage"], "kept");
  EXPECT_EQ(again["indexedDB"], "kept-too");
  EXPECT_TRUE(fs::exists(home_->path() / "data" / "com.merivane.desk"));
}

TEST(DesktopStartup, WithoutADisplayTheProgramEndsWith101) {
  Outcome r = run_command(std::string("env -u DISPLAY -u WAYLAND_DISPLAY timeout 30 ") + MERIVANE_EXECUTABLE);
  EXPECT_EQ(r.exit_code, 101) << r.out;
  EXPECT_NE(r.out.find("thread 'main' failed: error while running merivane-shell application: "),
            std::string::npos)
      << r.out;
}

}  // namespace
