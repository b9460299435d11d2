// Running the program (or a tool) from a test and reading what it printed.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace test_support {

struct CommandResult {
  int exit_code = -1;  // -1 when the command could not start or did not exit normally
  std::string out;     // standard output and standard error together
};

// Runs `command` through the shell and waits for it to end.
CommandResult run_command(const std::string& command);

// Every line of `out` that is a JSON object, in order; other lines are passed over.
std::vector<nlohmann::json> json_lines(const std::string& out);

// Empty data and cache folders for one run of the program, so that it never sees the user's own
// (or another test's) storage. Removed again when the test is done with them.
class ScratchHome {
 public:
  explicit ScratchHome(const std::string& name);  // <temp>/<name>-<pid>
  ~ScratchHome();
  ScratchHome(const ScratchHome&) = delete;
  ScratchHome& operator=(const ScratchHome&) = delete;

  const std::filesystem::path& path() const { return root_; }
  // "XDG_DATA_HOME=…" and "XDG_CACHE_HOME=…", for a child's environment.
  std::vector<std::string> env() const;
  // The same as an "env …" prefix for a shell command line.
  std::string env_command() const;

 private:
  std::filesystem::path root_;
};

}  // namespace test_support
