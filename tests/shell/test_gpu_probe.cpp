/*
 * Checks that a GPU is reported when the device folder has an entry whose name starts with
 * renderD, using temporary folders as the device folder.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/gtk/gpu_gtk.h"

namespace fs = std::filesystem;

namespace {

// A DRM device folder holding the given entries, as plain files (only their names count).
class DriFolder {
 public:
  explicit DriFolder(const std::vector<std::string>& entries) {
    std::string pattern = (fs::temp_directory_path() / "merivane-dri-XXXXXX").string();
    // mkdtemp replaces the X characters inside pattern itself, so pattern holds the real folder
    // name afterwards and each case gets its own folder.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder");
    path_ = pattern;
    // The stream is a temporary, so each file is closed before the next is made.
    for (const auto& name : entries) std::ofstream(path_ / name).put('\n');
  }
  ~DriFolder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(GpuRenderNode, IsFoundByItsName) {
  struct Case {
    const char* what;
    std::vector<std::string> entries;
    bool gpu;
  };
  const Case cases[] = {
      {"no devices", {}, false},
      {"a display controller only", {"card0", "by-path"}, false},
      {"a render node", {"card0", "renderD128"}, true},
      {"a render node alone", {"renderD129"}, true},
      {"a name that only holds the word", {"card0-renderD128"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DriFolder dri(c.entries);
    EXPECT_EQ(plat::gtk::has_gpu_render_node(dri.path()), c.gpu);
  }
}

// An absent folder has to give false rather than an exception.
TEST(GpuRenderNode, MissingFolderMeansNoGpu) {
  EXPECT_FALSE(plat::gtk::has_gpu_render_node(fs::temp_directory_path() / "merivane-no-such-dri-folder"));
}

}  // namespace
