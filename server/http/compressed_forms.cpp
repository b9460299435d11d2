/*
 * Compares a page file with its stamp and remembers the verdict per path, together with the states
 * of both files it was reached for. While both states stay equal, a call costs two stat calls and
 * a lookup.
 */
#include "http/compressed_forms.h"

#include <cstdint>
#include <fstream>

#include "util/crypto.h"

namespace merivane::server {

std::filesystem::path forms_stamp(const std::filesystem::path& file) {
  std::filesystem::path stamp = file;
  stamp += ".forms";
  return stamp;
}

bool CompressedForms::State::operator==(const State& o) const {
  return device == o.device && inode == o.inode && size == o.size &&
         modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
         changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
}

CompressedForms::State CompressedForms::state_of(const struct stat& st) {
  return State{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

bool CompressedForms::made_from(const std::filesystem::path& file) {
  const std::filesystem::path stamp = forms_stamp(file);
  struct stat file_st {}, stamp_st {};
  if (::stat(file.c_str(), &file_st) != 0 || ::stat(stamp.c_str(), &stamp_st) != 0 ||
      !S_ISREG(stamp_st.st_mode)) {
    return false;
  }
  // Taken before the contents are read: if either file changes during the hashing, the verdict is
  // stored under the older state, and the next call compares against that.
  const Seen now{state_of(file_st), state_of(stamp_st)};
  std::lock_guard<std::mutex> lock(mu_);
  auto it = seen_.find(file.string());
  if (it != seen_.end() && it->second.file == now.file && it->second.stamp == now.stamp) {
    return it->second.made_from;
  }
  std::ifstream in(stamp);
  uint64_t length = 0;
  std::string hash;
  in >> length >> hash;
  Seen seen = now;
  // A stamp lacking either field leaves the stream failed, and a different length settles the
  // answer without hashing.
  seen.made_from = in && length == static_cast<uint64_t>(file_st.st_size) &&
                   sha256_file_hex(file.string()) == hash;
  seen_[file.string()] = seen;
  return seen.made_from;
}

}  // namespace merivane::server
