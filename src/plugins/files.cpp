// The save dialog and the file write behind it. A write is accepted only for a path the user
// chose in the save dialog during this run, so the page cannot write anywhere else.
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "plugin_base.h"
#include "plugins.h"
#include "saved_paths.h"

namespace merivane::plugins {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Each "%" must be followed by two hex digits: "%2F" gives 2 * 16 + 15 = 47, the byte for "/". A
// cut-off or non-hex escape makes the whole text invalid, and "+" stays a plus sign.
std::optional<std::string> percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size()) return std::nullopt;
    const int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

// Names compare without regard to case and the first match wins. The casts matter because tolower
// is undefined for negative char values.
std::optional<std::string> header(const plat::Invocation& inv, std::string_view name) {
  for (const auto& [k, v] : inv.headers) {
    if (k.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < k.size() && same; ++i) {
      same = std::tolower(static_cast<unsigned char>(k[i])) ==
             std::tolower(static_cast<unsigned char>(name[i]));
    }
    if (same) return v;
  }
  return std::nullopt;
}

void save(plat::App& app, plat::Invocation& inv, const config::CommandScope*) {
  plat::SaveDialogRequest request;
  if (const auto* p = find_arg(inv, "defaultPath"); p && p->is_string()) {
    request.default_path = p->get<std::string>();
  }
  if (const auto* t = find_arg(inv, "title"); t && t->is_string()) {
    request.title = t->get<std::string>();
  }
  // The answer may come after this handler has returned, so the callback holds its own copy of the
  // reply and does not touch inv.
  auto reply = inv.reply;
  app.save_dialog(std::move(request), [reply](std::optional<std::string> path) {
    if (!reply) return;
    // A dismissed dialog is an answer, not an error: the page gets null.
    if (!path) return reply->resolve(nullptr);
    // Remembered before the page hears of it, so a write sent at once finds the path.
    remember_saved_path(*path);
    reply->resolve(*path);
  });
}

void write_file(plat::App&, plat::Invocation& inv, const config::CommandScope*) {
  const auto encoded = header(inv, "path");
  if (!encoded) return reject(inv, "写入文件失败：缺少目标路径");
  auto path = percent_decode(*encoded);
  if (!path) return reject(inv, "写入文件失败：目标路径编码无效");
  if (path->rfind("file://", 0) == 0) path = path->substr(7);
  if (!is_saved_path(*path)) {
    return reject(inv, "写入文件失败：只能写入在保存对话框中选定的文件：" + *path);
  }
  // Tested before the open, because trunc empties an existing file at once.
  if (!inv.raw) return reject(inv, "写入文件失败：缺少文件内容");
  std::ofstream out(*path, std::ios::binary | std::ios::trunc);
  if (out)
    out.write(reinterpret_cast<const char*>(inv.raw->data()),
              static_cast<std::streamsize>(inv.raw->size()));
  // Closing here flushes the buffer, so a late write error still reaches the test below; the
  // destructor would swallow it.
  if (out) out.close();
  if (!out) return reject(inv, "写入文件失败：" + std::string(std::strerror(errno)));
  resolve(inv, nullptr);
}

}  // namespace

std::unique_ptr<plat::Plugin> make_dialog_plugin() {
  std::map<std::string, Handler, std::less<>> h;
  h["save"] = save;
  return std::make_unique<TablePlugin>("dialog", std::move(h));
}

std::unique_ptr<plat::Plugin> make_fs_plugin() {
  std::map<std::string, Handler, std::less<>> h;
  h["write_file"] = write_file;
  return std::make_unique<TablePlugin>("fs", std::move(h));
}

}  // namespace merivane::plugins
