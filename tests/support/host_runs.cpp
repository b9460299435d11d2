/*
 * Runs shell commands for tests, picks the JSON objects out of captured output, and gives a run
 * its own storage folders. The folders reach a child through environment entries, either as a list
 * or as a command-line prefix built from that list.
 */
#include "host_runs.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>

namespace fs = std::filesystem;

namespace test_support {

CommandResult run_command(const std::string& command) {
  CommandResult r;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  int status = pclose(p);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::vector<nlohmann::json> json_lines(const std::string& out) {
  std::vector<nlohmann::json> found;
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    // A last line without a newline still counts: for "{}" end becomes 2, start becomes 3 and the
    // loop stops.
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(start, end - start);
    if (line.starts_with("{")) {
      // With exceptions off, a malformed line yields a discarded value instead of throwing.
      nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
      if (!j.is_discarded()) found.push_back(std::move(j));
    }
    start = end + 1;
  }
  return found;
}

ScratchHome::ScratchHome(const std::string& name)
    : root_(fs::temp_directory_path() / (name + "-" + std::to_string(getpid()))) {
  // Clears leftovers from an earlier process that had the same pid.
  fs::remove_all(root_);
  fs::create_directories(root_ / "data");
  fs::create_directories(root_ / "cache");
}

ScratchHome::~ScratchHome() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::vector<std::string> ScratchHome::env() const {
  return {"XDG_DATA_HOME=" + (root_ / "data").string(),
          "XDG_CACHE_HOME=" + (root_ / "cache").string()};
}

std::string ScratchHome::env_command() const {
  std::string command = "env";
  for (const auto& e : env()) command += " " + e;
  return command;
}

}  // namespace test_support
