// The page's background services in the real desktop host: a due reminder sounds through Web
// Audio (the host's web view cannot load media from the page's own scheme into an audio element),
// and the close-to-quit setting the page hands to the host decides what closing the window does.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host_runs.h"

using Json = nlohmann::json;

namespace {

struct Outcome {
  int exit_code = -1;
  std::string out;
  std::vector<Json> reports;  // the probe's reports, in order
};

class PageServicesInHost : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
    home_ = std::make_unique<test_support::ScratchHome>("merivane-services");
  }
  Outcome host(const std::string& mode) {
    auto run = test_support::run_command(home_->env_command() + " timeout 120 " +
                                         MERIVANE_PAGE_SERVICES_HOST + " " + mode);
    Outcome r{run.exit_code, std::move(run.out), {}};
    for (auto& j : test_support::json_lines(r.out)) {
      if (j.contains("mode")) r.reports.push_back(std::move(j));
    }
    return r;
  }
  std::unique_ptr<test_support::ScratchHome> home_;
};

TEST_F(PageServicesInHost, ADueReminderSoundsThroughWebAudio) {
  Outcome run = host("sound");
  ASSERT_EQ(run.exit_code, 0) << run.out;
  ASSERT_EQ(run.reports.size(), 1u) << run.out;
  const Json& r = run.reports[0];
  ASSERT_FALSE(r.contains("error")) << r.dump(2);

  // The engine gave the reminder and marked it.
  ASSERT_TRUE(r["marks"].is_object()) << r.dump(2);
  EXPECT_TRUE(r["marks"].contains("probe-reminder:0")) << r.dump(2);

  // Its sound: the file fetched from the page's scheme, decoded and started, no element, no error.
  const Json& sound = r["sound"];
  EXPECT_EQ(sound["decoded"], 1) << sound.dump(2);
  EXPECT_EQ(sound["started"], 1) << sound.dump(2);
  EXPECT_EQ(sound["elementPlays"], 0) << sound.dump(2);
  EXPECT_EQ(sound["errors"], Json::array()) << sound.dump(2);
  ASSERT_TRUE(sound["bufferDuration"].is_number()) << sound.dump(2);
  EXPECT_GT(sound["bufferDuration"].get<double>(), 1.0) << sound.dump(2);
}

TEST_F(PageServicesInHost, WithCloseToQuitOnClosingTheWindowEndsTheProgram) {
  Outcome run = host("quit");
  ASSERT_EQ(run.exit_code, 0) << run.out;
  // The page reported before the close and never again: the program ended with the window.
  ASSERT_EQ(run.reports.size(), 1u) << run.out;
  EXPECT_FALSE(run.reports[0].contains("error")) << run.reports[0].dump(2);
}

TEST_F(PageServicesInHost, WithCloseToQuitOffClosingTheWindowOnlyHidesIt) {
  Outcome run = host("hide");
  ASSERT_EQ(run.exit_code, 0) << run.out;
  ASSERT_EQ(run.reports.size(), 2u) << run.out;
  EXPECT_FALSE(run.reports[0].contains("error")) << run.reports[0].dump(2);
  // After the close the page still runs, in a hidden window.
  EXPECT_EQ(run.reports[1]["afterClose"], true);
  EXPECT_EQ(run.reports[1]["visibility"], "hidden") << run.reports[1].dump();
}

}  // namespace
