// The page's background services in the real desktop host: a due reminder sounds through Web
// Audio (the host's web view cannot load media from the page's own scheme into an audio element),
// and the close-to-quit setting the page hands to the host decides what closing the window does.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

struct Outcome {
  int exit_code = -1;
  std::string out;
  std::vector<Json> reports;
};

Outcome run_command(const std::string& command) {
  Outcome r;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  int status = pclose(p);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::size_t start = 0;
  while (start < r.out.size()) {
    std::size_t end = r.out.find('\n', start);
    if (end == std::string::npos) end = r.out.size();
    const std::string line = r.out.substr(start, end - start);
    if (line.starts_with("{")) {
      Json j = Json::parse(line, nullptr, false);
      if (!j.is_discarded() && j.contains("mode")) r.reports.push_back(j);
    }
    start = end + 1;
  }
  return r;
}

class PageServicesInHost : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
    home_ = fs::temp_directory_path() / ("merivane-services-" + std::to_string(getpid()));
    fs::remove_all(home_);
    fs::create_directories(home_ / "data");
    fs::create_directories(home_ / "cache");
  }
  void TearDown() override {
    if (!home_.empty()) fs::remove_all(home_);
  }
  Outcome host(const std::string& mode) {
    return run_command("env XDG_DATA_HOME=" + (home_ / "data").string() +
                       " XDG_CACHE_HOME=" + (home_ / "cache").string() + " timeout 120 " +
                       MERIVANE_PAGE_SERVICES_HOST + " " + mode);
  }
  fs::path home_;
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
