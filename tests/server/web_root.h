// A web root of files for the server's tests and benches of the page's files (--web-root),
// removed with the object.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace mt {

class TempWebRoot {
 public:
  // Each file: its path under the root and its bytes.
  explicit TempWebRoot(const std::vector<std::pair<std::string, std::string>>& files);
  ~TempWebRoot();
  TempWebRoot(const TempWebRoot&) = delete;
  TempWebRoot& operator=(const TempWebRoot&) = delete;

  const std::string& path() const { return dir_; }

 private:
  std::string dir_;
};

// Where the page's script lies in page_files(), and its size: that of the built page's script
// (1.18 MiB), the largest file a client may ask for many times over.
constexpr const char* kScriptPath = "/assets/index.js";
constexpr size_t kScriptBytes = 1237000;

// The page as the server serves it: index.html and the script, whose bytes tell every offset
// apart.
std::vector<std::pair<std::string, std::string>> page_files();

}  // namespace mt
