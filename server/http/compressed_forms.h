// Whether the compressed forms the build wrote beside a page file (config/compress_page.cpp:
// <file>.br and <file>.gz) were made from the file as it is now. Beside them the build writes
// <file>.forms, the file's length and SHA-256 as it compressed it ("<length> <hex>\n"). A file's
// time tells nothing here: a copy that keeps times (cp -p, rsync -t), an unpacked archive or a
// time set back leaves a changed file older than forms made from what it held before.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>

namespace merivane::server {

// The name of the stamp beside `file`.
std::filesystem::path forms_stamp(const std::filesystem::path& file);

class CompressedForms {
 public:
  // True when the stamp beside `file` names the file's length and hash as they are now. A file
  // is hashed once for each state of it and of its stamp (device, inode, length, modification
  // and status-change times: the system sets the last on every change, and nothing sets it
  // back), under a lock: the page's few files are hashed again only when they change.
  bool made_from(const std::filesystem::path& file);

 private:
  struct State {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{}, changed{};
    bool operator==(const State& o) const;
  };
  static State state_of(const struct stat& st);
  struct Seen {
    State file, stamp;
    bool made_from = false;
  };
  std::mutex mu_;
  std::unordered_map<std::string, Seen> seen_;
};

}  // namespace merivane::server
