// The built page at "/": files from the web root, and index.html for any other page path so the
// page's own router can take over. Nothing outside the web root is ever served. A file is sent
// from the file in pieces, never held whole, and a Range of one or a few byte ranges
// (byte_ranges.h) is answered with those ranges alone, of the file as it is. Otherwise a client
// that accepts Brotli or gzip (accept_encoding.h) gets the form of the file the build compressed
// beside it (config/compress_page.cpp), when it was made from the file as it is now
// (compressed_forms.h); nothing is compressed per request.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <sstream>

#include "http/accept_encoding.h"
#include "http/byte_ranges.h"
#include "http/compressed_forms.h"
#include "http/static_routes.h"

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

// What a file's reply is made of, in order: text of its own (a part's head in a multipart
// reply) and bytes of the file.
struct Segment {
  std::string text;
  uint64_t from = 0, length = 0;
};

constexpr size_t kPiece = 64 * 1024;
constexpr const char* kBoundary = "merivane-byteranges";
// What a reply holds beside the piece being sent: the heads of a multipart reply's parts.
constexpr size_t kPartHeads = kMaxRanges * 512;

// `segments` from the open file `fd`, a piece at a time, as a reply of `status`. Each piece
// stays where it was read until the next is asked for: the connection sends it from there
// (outgoing_reply.h), and asks for the next only once it is out.
Reply segments_reply(int status, std::shared_ptr<int> fd, std::vector<Segment> segments,
                     std::string type) {
  uint64_t total = 0;
  for (const Segment& seg : segments) total += seg.text.size() + seg.length;
  return Reply::sized_document(
      status, std::move(type), total,
      [fd, segments = std::move(segments), total, offset = uint64_t{0}, piece = std::string()](
          std::string_view& out, bool& last) mutable {
        // The segment holding `offset`, and where in it.
        uint64_t at = offset;
        for (const Segment& seg : segments) {
          if (at < seg.text.size()) {
            out = std::string_view(seg.text).substr(at);
            break;
          }
          at -= seg.text.size();
          if (at < seg.length) {
            size_t n = static_cast<size_t>(std::min<uint64_t>(kPiece, seg.length - at));
            piece.resize(n);
            ssize_t got = ::pread(*fd, piece.data(), n, static_cast<off_t>(seg.from + at));
            // A file cut short while it is sent: the reply ends, and the connection with it.
            if (got <= 0) return false;
            out = std::string_view(piece.data(), static_cast<size_t>(got));
            break;
          }
          at -= seg.length;
        }
        offset += out.size();
        last = offset == total;
        return !out.empty();
      });
}

std::string content_range(const ByteRange& r, uint64_t size) {
  return "bytes " + std::to_string(r.first) + "-" + std::to_string(r.last) + "/" +
         std::to_string(size);
}

// `file` as a reply of type `type`: whole, or the ranges `range_field` asks for.
Reply form_reply(const fs::path& file, const std::string& type, const std::string& range_field) {
  int raw = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (raw < 0) throw not_found("页面不存在");
  auto fd = std::shared_ptr<int>(new int(raw), [](int* p) {
    ::close(*p);
    delete p;
  });
  std::error_code ec;
  uint64_t size = fs::file_size(file, ec);
  if (ec) throw not_found("页面不存在");
  RangeAnswer ranges = range_field.empty() ? RangeAnswer{} : read_ranges(range_field, size);
  switch (ranges.kind) {
    case RangeAnswer::Kind::Whole:
      return segments_reply(200, fd, {{"", 0, size}}, type);
    case RangeAnswer::Kind::Unsatisfiable: {
      Reply r = Reply::refusal(
          ApiError{416, "RANGE_NOT_SATISFIABLE", "请求的范围无效", std::nullopt});
      r.fields.emplace_back("Content-Range", "bytes */" + std::to_string(size));
      return r;
    }
    case RangeAnswer::Kind::Partial:
      break;
  }
  if (ranges.ranges.size() == 1) {
    const ByteRange& r = ranges.ranges.front();
    Reply reply = segments_reply(206, fd, {{"", r.first, r.last - r.first + 1}}, type);
    reply.fields.emplace_back("Content-Range", content_range(r, size));
    return reply;
  }
  std::vector<Segment> segments;
  for (const ByteRange& r : ranges.ranges) {
    segments.push_back({"--" + std::string(kBoundary) + "\r\nContent-Type: " + type +
                            "\r\nContent-Range: " + content_range(r, size) + "\r\n\r\n",
                        r.first, r.last - r.first + 1});
    segments.push_back({"\r\n", 0, 0});
  }
  segments.push_back({"--" + std::string(kBoundary) + "--\r\n", 0, 0});
  return segments_reply(206, fd, std::move(segments),
                        "multipart/byteranges; boundary=" + std::string(kBoundary));
}

// The form of `file` compressed beside it with `suffix`, when it lies in the root; else empty.
fs::path compressed_form(const fs::path& root, const fs::path& file, const char* suffix) {
  std::error_code ec;
  fs::path form = resolve(root, "/" + fs::relative(file, root, ec).generic_string() + suffix);
  if (ec) return {};
  return form;
}

Reply file_reply(Call& call, const fs::path& root, const fs::path& file, const std::string& type,
                 CompressedForms& forms) {
  // Without validators of ours, an If-Range never matches: the whole file (RFC 9110 §13.1.5).
  std::string range_field = call.header("If-Range").empty() ? call.header("Range") : "";
  Reply reply;
  const char* coding = nullptr;
  // Forms left from another build of the file are not sent.
  if (range_field.empty() && forms.made_from(file)) {
    fs::path brotli = compressed_form(root, file, ".br");
    fs::path gzip = compressed_form(root, file, ".gz");
    switch (choose_coding(call.header_list("Accept-Encoding"), !brotli.empty(), !gzip.empty())) {
      case Coding::Brotli:
        reply = form_reply(brotli, type, "");
        coding = "br";
        break;
      case Coding::Gzip:
        reply = form_reply(gzip, type, "");
        coding = "gzip";
        break;
      case Coding::Identity:
        break;
    }
  }
  if (coding == nullptr) {
    reply = form_reply(file, type, range_field);
  } else {
    reply.fields.emplace_back("Content-Encoding", coding);
  }
  // Whichever form is sent, the reply depends on the field: caches keep the forms apart.
  reply.fields.emplace_back("Vary", "Accept-Encoding");
  reply.fields.emplace_back("Accept-Ranges", "bytes");
  return reply;
}

}  // namespace

void register_static_routes(Api& api, const std::string& web_root) {
  std::error_code ec;
  fs::path root = web_root.empty() ? fs::path() : fs::canonical(web_root, ec);
  if (ec) root.clear();

  auto forms = std::make_shared<CompressedForms>();
  api.pages([root, forms](Call& call) {
    const std::string& path = call.path();
    // The piece read at a time and the parts' heads, held until the reply is out.
    call.hold(kPiece + kPartHeads);
    if (root.empty()) throw not_found("页面不存在");
    fs::path file = resolve(root, path);
    if (file.empty()) {
      // Unknown page paths belong to the page's router; missing files (with an extension) do not.
      std::string last = path.substr(path.rfind('/') + 1);
      if (last.find('.') == std::string::npos) file = resolve(root, "/index.html");
    }
    if (file.empty()) throw not_found("页面不存在");
    bool hashed = path.rfind("/assets/", 0) == 0;
    Reply reply = file_reply(call, root, file, mime_for(file), *forms);
    reply.fields.emplace_back("Cache-Control",
                              hashed ? "public, max-age=31536000, immutable" : "no-cache");
    reply.fields.emplace_back("X-Content-Type-Options", "nosniff");
    return reply;
  });
}

}  // namespace merivane::server
