/*
 * Scans a device folder for a name starting with "renderD"; a folder that cannot be opened has no
 * entries, giving false.
 */
#include "platform/gtk/gpu_gtk.h"

#include <string_view>
#include <system_error>

namespace plat::gtk {

bool has_gpu_render_node(const std::filesystem::path& dri) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dri, error)) {
    if (std::string_view(entry.path().filename().c_str()).starts_with("renderD")) return true;
  }
  return false;
}

}  // namespace plat::gtk
