// The built page at "/": files from the web root, and index.html for any other page path so the
// page's own router can take over. Nothing outside the web root is ever served.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app.h"

namespace merivane::server {
namespace {
namespace fs = std::filesystem;

std::string mime_for(const fs::path& p) {
  std::string ext = p.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".json" || ext == ".map") return "application/json; charset=utf-8";
  if (ext == ".webmanifest") return "application/manifest+json; charset=utf-8";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".gif") return "image/gif";
  if (ext == ".webp") return "image/webp";
  if (ext == ".ico") return "image/x-icon";
  if (ext == ".woff2") return "font/woff2";
  if (ext == ".woff") return "font/woff";
  if (ext == ".ttf") return "font/ttf";
  if (ext == ".mp3") return "audio/mpeg";
  if (ext == ".wav") return "audio/wav";
  if (ext == ".ogg") return "audio/ogg";
  if (ext == ".txt") return "text/plain; charset=utf-8";
  if (ext == ".wasm") return "application/wasm";
  return "application/octet-stream";
}

bool read_file(const fs::path& p, std::string& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

// The file under root named by the request path, or empty when there is none.
fs::path resolve(const fs::path& root, const std::string& req_path) {
  if (req_path.find('\0') != std::string::npos || req_path.find('\\') != std::string::npos) {
    return {};
  }
  fs::path rel;
  std::stringstream ss(req_path);
  std::string seg;
  while (std::getline(ss, seg, '/')) {
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") return {};
    rel /= seg;
  }
  std::error_code ec;
  fs::path p = root / rel;
  if (fs::is_directory(p, ec)) p /= "index.html";
  if (!fs::is_regular_file(p, ec)) return {};
  // Symbolic links must not lead out of the root.
  fs::path real = fs::canonical(p, ec);
  if (ec) return {};
  auto r = real.begin();
  for (auto it = root.begin(); it != root.end(); ++it, ++r) {
    if (r == real.end() || *r != *it) return {};
  }
  return real;
}

}  // namespace

void register_static_routes(httplib::Server& server, const Api& api, const std::string& web_root) {
  std::error_code ec;
  fs::path root = web_root.empty() ? fs::path() : fs::canonical(web_root, ec);
  if (ec) root.clear();

  server.Get(".*", [&api, root](const httplib::Request& req, httplib::Response& res) {
    api.apply_cors(req, res);
    bool api_path =
        req.path == Api::kPrefix || req.path.rfind(std::string(Api::kPrefix) + "/", 0) == 0;
    if (root.empty() || api_path) {
      Api::write_error(res, not_found(api_path ? "接口不存在" : "页面不存在"));
      return;
    }
    fs::path file = resolve(root, req.path);
    if (file.empty()) {
      // Unknown page paths belong to the page's router; missing files (with an extension) do not.
      std::string last = req.path.substr(req.path.rfind('/') + 1);
      if (last.find('.') == std::string::npos) file = resolve(root, "/index.html");
    }
    std::string body;
    if (file.empty() || !read_file(file, body)) {
      Api::write_error(res, not_found("页面不存在"));
      return;
    }
    bool hashed = req.path.rfind("/assets/", 0) == 0;
    res.set_header("Cache-Control", hashed ? "public, max-age=31536000, immutable" : "no-cache");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content(std::move(body), mime_for(file));
  });
}

}  // namespace merivane::server
