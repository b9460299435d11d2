// Pinning, click-through and the quick-add hot key on the real GTK backend under a window
// manager (openbox), with a fake desktop window underneath the program's window. Clicks and
// keys come from xdotool, as a user's would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host_runs.h"

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// A child process whose standard output is read line by line.
class Child {
 public:
  explicit Child(std::vector<std::string> argv, std::vector<std::string> env = {},
                 bool with_stderr = false) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], STDOUT_FILENO);
      if (with_stderr) dup2(fds[1], STDERR_FILENO);
      close(fds[0]);
      close(fds[1]);
      for (auto& e : env) putenv(e.data());
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    close(fds[1]);
    out_ = fds[0];
    fcntl(out_, F_SETFL, O_NONBLOCK);
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      for (int i = 0; i < 50 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(20ms);
      if (waitpid(pid_, &status, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
      }
    }
    if (out_ >= 0) close(out_);
  }
  Child(const Child&) = delete;

  // The next line, or nothing when none came within `limit`.
  std::optional<std::string> line(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (auto at = buffer_.find('\n'); at != std::string::npos) {
        std::string l = buffer_.substr(0, at);
        buffer_.erase(0, at + 1);
        seen_ += l + "\n";
        return l;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      const ssize_t n = read(out_, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      buffer_.append(buf, static_cast<std::size_t>(n));
    }
  }
  const std::string& seen() const { return seen_; }
  // The exit code once the process has ended within `limit`.
  std::optional<int> exit_code(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
  std::string seen_;
};

// A tool's output; whether it succeeded shows in what it printed.
std::string run(const std::string& command) { return test_support::run_command(command).out; }

// The program's next report of `what`; other reports are passed over (and kept for messages).
std::optional<Json> report(Child& host, const std::string& what,
                           std::chrono::milliseconds limit = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    auto l = host.line(std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now()));
    if (!l) break;
    if (!l->starts_with("{")) continue;
    Json j = Json::parse(*l, nullptr, false);
    if (j.is_object() && j.value("what", "") == what) return j;
  }
  return std::nullopt;
}

// Openbox without mouse or key bindings: a stray click on the root window opens no menu that
// could start programs, and no binding competes with the program's hot key.
std::vector<std::string> openbox_command() {
  const fs::path rc =
      fs::temp_directory_path() / ("merivane-openbox-" + std::to_string(getpid()) + ".xml");
  FILE* f = std::fopen(rc.c_str(), "w");
  if (f) {
    std::fputs(
        "<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\">"
        "<keyboard></keyboard><mouse></mouse></openbox_config>\n",
        f);
    std::fclose(f);
  }
  return {"openbox", "--sm-disable", "--config-file", rc.string()};
}

void click_at(int x, int y) {
  run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y));
  // Several polls of the hover watch (16 ms each) for it to follow the cursor.
  std::this_thread::sleep_for(300ms);
  run("xdotool click 1");
}

TEST(WindowBehavioursSmoke, PinnedWindowLetsClicksThroughExceptOnItsButtonAndTheHotKeyShowsIt) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
  Child wm(openbox_command());
  bool wm_ready = false;
  for (int i = 0; i < 100 && !wm_ready; ++i) {
    wm_ready = run("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos;
    if (!wm_ready) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(wm_ready) << "openbox did not start";

  Child desktop({MERIVANE_FAKE_DESKTOP});
  auto desktop_ready = desktop.line(10s);
  ASSERT_TRUE(desktop_ready && desktop_ready->starts_with("ready ")) << desktop.seen();
  const std::string desktop_id = desktop_ready->substr(6);

  test_support::ScratchHome home("merivane-pin-smoke");
  Child host({MERIVANE_BEHAVIOURS_HOST}, home.env());
  auto ready = report(host, "ready", 60s);
  ASSERT_TRUE(ready) << host.seen();
  const int ox = (*ready)["origin"][0], oy = (*ready)["origin"][1];
  const std::string xid = std::to_string((*ready)["xid"].get<std::uint64_t>());
  const int button_x = ox + 120, button_y = oy + 120;  // the middle of the probe's pin button
  const int outside_x = ox + 400, outside_y = oy + 300;

  // Pin: the window becomes an owned window of the desktop.
  click_at(button_x, button_y);
  auto pinned = report(host, "pinned", 10s);
  ASSERT_TRUE(pinned) << host.seen();
  char hex_id[32];
  std::snprintf(hex_id, sizeof hex_id, "0x%lx", std::stoul(desktop_id));
  EXPECT_NE(run("xprop -id " + xid + " WM_TRANSIENT_FOR").find(hex_id), std::string::npos);
  // No minimise function (Motif hints: flags with functions, functions "all but minimise") and
  // kept below other windows.
  EXPECT_NE(run("xprop -id " + xid + " _MOTIF_WM_HINTS").find("= 0x3, 0x9,"), std::string::npos)
      << run("xprop -id " + xid + " _MOTIF_WM_HINTS");
  EXPECT_NE(run("xprop -id " + xid + " _NET_WM_STATE").find("_NET_WM_STATE_BELOW"),
            std::string::npos);

  // A click outside the button goes through to the desktop beneath.
  click_at(outside_x, outside_y);
  auto through = desktop.line(5s);
  ASSERT_TRUE(through) << "the desktop got no click; host said:\n" << host.seen();
  EXPECT_EQ(*through, "click " + std::to_string(outside_x) + " " + std::to_string(outside_y));

  // A click on the button reaches the page, which unpins.
  click_at(button_x, button_y);
  auto unpinned = report(host, "unpinned", 10s);
  ASSERT_TRUE(unpinned) << host.seen();
  EXPECT_EQ(run("xprop -id " + xid + " WM_TRANSIENT_FOR").find(hex_id), std::string::npos);
  EXPECT_EQ(run("xprop -id " + xid + " _MOTIF_WM_HINTS").find(", 0x9,"), std::string::npos)
      << run("xprop -id " + xid + " _MOTIF_WM_HINTS");
  EXPECT_EQ(run("xprop -id " + xid + " _NET_WM_STATE").find("_NET_WM_STATE_BELOW"),
            std::string::npos);

  // Unpinned, the window takes the click itself; the probe then closes it, which hides it.
  click_at(outside_x, outside_y);
  auto page_click = report(host, "page-click", 10s);
  ASSERT_TRUE(page_click) << host.seen();
  EXPECT_EQ((*page_click)["x"], 400);
  EXPECT_EQ((*page_click)["y"], 300);
  auto closed = report(host, "closed", 10s);
  ASSERT_TRUE(closed) << host.seen();
  EXPECT_EQ((*closed)["visible"], false);
  EXPECT_FALSE(desktop.line(200ms)) << "the desktop got a click meant for the window";

  // The default hot key shows the window and tells the page.
  run("xdotool key alt+shift+c");
  auto quick_add = report(host, "quick-add", 10s);
  ASSERT_TRUE(quick_add) << host.seen();
  EXPECT_EQ((*quick_add)["visible"], true);

  // Held down, the combination repeats, and still tells the page only once.
  run("xdotool keydown alt+shift+c");
  std::this_thread::sleep_for(1500ms);
  run("xdotool keyup alt+shift+c");
  EXPECT_TRUE(report(host, "quick-add", 5s)) << host.seen();
  EXPECT_FALSE(report(host, "quick-add", 1s)) << "a held combination told the page twice";
}

TEST(WindowBehavioursSmoke, DefaultHotKeyHeldByAnotherClientIsReportedAndStartUpGoesOn) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
  Child other({MERIVANE_FAKE_DESKTOP, "--hold-alt-shift-c"});
  ASSERT_TRUE(other.line(10s)) << "the other client did not start";

  test_support::ScratchHome home("merivane-key-smoke");
  Child host({MERIVANE_BEHAVIOURS_HOST}, home.env(), true);
  ASSERT_TRUE(report(host, "ready", 60s)) << host.seen();
  EXPECT_NE(host.seen().find("默认全局热键注册失败：注册热键失败（可能被其它应用占用）：X "
                             "服务器拒绝该组合键（BadAccess）"),
            std::string::npos)
      << host.seen();
}

bool viewable(const std::string& xid) {
  return run("xwininfo -id " + xid).find("IsViewable") != std::string::npos;
}

// The middle of the tray's only icon: trayer's panel sizes itself to its icons (its other
// windows are small leaders and must not be clicked: the click would reach the root window).
std::optional<std::pair<int, int>> tray_icon_centre() {
  std::optional<std::pair<int, int>> best;
  int best_area = 0;
  const std::string ids = run("xdotool search --class trayer");
  std::size_t start = 0;
  while (start < ids.size()) {
    std::size_t end = ids.find('\n', start);
    if (end == std::string::npos) end = ids.size();
    const std::string id = ids.substr(start, end - start);
    start = end + 1;
    if (id.empty() || !std::isdigit(static_cast<unsigned char>(id[0]))) continue;
    const std::string shell = run("xdotool getwindowgeometry --shell " + id);
    auto value = [&](const std::string& key) {
      auto at = shell.find("\n" + key + "=");
      return at == std::string::npos ? -1 : std::atoi(shell.c_str() + at + key.size() + 2);
    };
    const int x = value("X"), y = value("Y"), w = value("WIDTH"), h = value("HEIGHT");
    if (x < 0 || y < 0 || w < 16 || h < 16 || w * h <= best_area) continue;
    best_area = w * h;
    best = std::make_pair(x + w / 2, y + h / 2);
  }
  return best;
}

TEST(WindowBehavioursSmoke, TrayIconShowsTheWindowAndItsMenuActs) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
  Child wm(openbox_command());
  std::this_thread::sleep_for(300ms);
  Child tray({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height",
              "32", "--SetDockType", "true", "--expand", "false"});

  test_support::ScratchHome home("merivane-tray-smoke");
  auto env = home.env();
  env.push_back("SMOKE_HIDE_WHEN_READY=1");
  Child host({MERIVANE_BEHAVIOURS_HOST}, env);
  auto ready = report(host, "ready", 60s);
  ASSERT_TRUE(ready) << host.seen();
  const std::string xid = std::to_string((*ready)["xid"].get<std::uint64_t>());
  for (int i = 0; i < 100 && viewable(xid); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_FALSE(viewable(xid)) << "closing did not hide the window";

  std::optional<std::pair<int, int>> icon;
  for (int i = 0; i < 100 && !icon; ++i) {
    icon = tray_icon_centre();
    if (!icon) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(icon) << "the tray icon did not appear";
  const std::string at = std::to_string(icon->first) + " " + std::to_string(icon->second);

  // A left click (its release) shows the window.
  run("xdotool mousemove " + at + " click 1");
  bool shown = false;
  for (int i = 0; i < 100 && !shown; ++i) {
    shown = viewable(xid);
    if (!shown) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(shown) << "a left click on the tray icon did not show the window";

  // The right click opens the menu: its second item shows the window and tells the page.
  run("xdotool mousemove " + at + " click 3");
  std::this_thread::sleep_for(500ms);
  run("xdotool key Down Down Return");
  auto quick_add = report(host, "quick-add", 10s);
  ASSERT_TRUE(quick_add) << host.seen();
  EXPECT_EQ((*quick_add)["visible"], true);

  // Its third item ends the program with exit code 0.
  run("xdotool mousemove " + at + " click 3");
  std::this_thread::sleep_for(500ms);
  run("xdotool key Down Down Down Return");
  EXPECT_EQ(host.exit_code(10s), 0) << host.seen();
}

}  // namespace
