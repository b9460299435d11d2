/*
 * Writes a given list of files into a fresh directory under /tmp and deletes that directory on
 * destruction; page_files builds a list in the form the constructor takes.
 */
#include "web_root.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace mt {

namespace fs = std::filesystem;

TempWebRoot::TempWebRoot(const std::vector<std::pair<std::string, std::string>>& files) {
  char tmpl[] = "/tmp/merivane-web-root-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  for (const auto& [name, bytes] : files) {
    // relative_path drops the leading slash; joined as it stands, "/index.html" would replace dir_
    // and name a file at the filesystem root.
    fs::path p = fs::path(dir_) / fs::path(name).relative_path();
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
}

TempWebRoot::~TempWebRoot() {
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

std::vector<std::pair<std::string, std::string>> page_files() {
  std::string script;
  script.reserve(kScriptBytes);
  for (size_t i = 0; script.size() < kScriptBytes; ++i) script += std::to_string(i) + ";";
  script.resize(kScriptBytes);
  return {{"/index.html", "<!doctype html><script src=\"/assets/index.js\"></script>"},
          {kScriptPath, script}};
}

}  // namespace mt
