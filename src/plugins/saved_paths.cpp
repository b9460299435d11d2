/*
 * Keeps one process-wide set of path strings behind one mutex; lookups compare the exact text, so
 * another spelling of the same file does not match.
 */
#include "saved_paths.h"

#include <mutex>
#include <set>

namespace merivane::plugins {
namespace {
std::mutex mutex;
std::set<std::string>& paths() {
  static std::set<std::string> p;
  return p;
}
}  // namespace

void remember_saved_path(const std::string& path) {
  std::lock_guard lock(mutex);
  paths().insert(path);
}

bool is_saved_path(const std::string& path) {
  std::lock_guard lock(mutex);
  return paths().count(path) != 0;
}

void forget_saved_paths() {
  std::lock_guard lock(mutex);
  paths().clear();
}

}  // namespace merivane::plugins
