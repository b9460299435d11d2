// What compress_page writes beside each file of the page build: the file's Brotli and gzip forms
// (<file>.br, <file>.gz) and the stamp of what they were made from (<file>.forms: the file's
// length and SHA-256, "<length> <hex>\n", read by the sync server, server/http/compressed_forms.h).
// None of them is a file of the page.
#pragma once

#include <filesystem>

namespace merivane::config {

inline bool is_compressed_form(const std::filesystem::path& p) {
  const auto ext = p.extension();
  return ext == ".br" || ext == ".gz" || ext == ".forms";
}

}  // namespace merivane::config
