// Whether the machine has a GPU for the web view to composite its layers with.
#pragma once

#include <filesystem>

namespace plat::gtk {

// True when `dri` (the kernel's DRM device folder) holds a render node (renderD128, ...): the
// device a GPU's driver gives programs to draw with. Without one, Mesa runs WebKitGTK's GL
// composite on the CPU (llvmpipe), and the page paints faster without accelerated compositing.
bool has_gpu_render_node(const std::filesystem::path& dri = "/dev/dri");

}  // namespace plat::gtk
