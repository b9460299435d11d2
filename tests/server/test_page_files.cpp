// The page's files go out in the form the client accepts: the Brotli or gzip form the build
// made beside each file (config/compress_page.cpp), chosen by Accept-Encoding and its weights,
// with Vary: Accept-Encoding, and only when it was made from the file as it is, whatever the
// file's time says; ranges are of the file as it is. A first load of the built page
// costs within a twentieth of what Brotli makes of its files.
#include <brotli/decode.h>
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "server_harness.h"
#include "web_root.h"

using mt::Response;
using mt::TestServer;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// `in` decoded, when it comes to at most `most` bytes.
std::string brotli_decoded(const std::string& in, size_t most) {
  std::string out(most, '\0');
  size_t size = out.size();
  if (BrotliDecoderDecompress(in.size(), reinterpret_cast<const uint8_t*>(in.data()), &size,
                              reinterpret_cast<uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS) {
    return "(not Brotli)";
  }
  out.resize(size);
  return out;
}

std::string gzip_decoded(const std::string& in, size_t most) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) return "(no zlib)";
  std::string out(most, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  inflateEnd(&z);
  return rc == Z_STREAM_END ? out : "(not gzip)";
}

size_t brotli_size(const std::string& in) {
  size_t size = BrotliEncoderMaxCompressedSize(in.size());
  std::string out(size, '\0');
  BrotliEncoderCompress(11, 22, BROTLI_MODE_GENERIC, in.size(),
                        reinterpret_cast<const uint8_t*>(in.data()), &size,
                        reinterpret_cast<uint8_t*>(out.data()));
  return size;
}

// GET (or HEAD) of `path` with the fields `fields`, on a connection of its own.
Response fetch(const TestServer& s, const std::string& path, const std::string& fields,
               const std::string& method = "GET") {
  mt::RawConnection c(s.port());
  if (!c.send_all(method + " " + path + " HTTP/1.1\r\nHost: x\r\n" + fields + "\r\n")) return {};
  return c.read_reply(30s, method == "HEAD");
}

}  // namespace

TEST(PageFiles, EachClientGetsTheFormItAccepts) {
  std::string script;
  for (int i = 0; script.size() < 200000; ++i) script += "const v" + std::to_string(i % 997) + " = 1;\n";
  std::string noise(20000, '\0');
  uint32_t x = 7;
  for (char& ch : noise) ch = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
  mt::TempWebRoot web({{"/index.html", "<!doctype html>" + std::string(4000, ' ') + "<p>page</p>"},
                       {"/assets/app.js", script},
                       {"/noise.png", noise},
                       {"/stale.js", script},
                       {"/touched.js", script},
                       {"/unstamped.js", script}});
  const fs::path root = web.path();
  const std::string compress = std::string(MERIVANE_COMPRESS_PAGE) + " " + root.string() + " >/dev/null";
  ASSERT_EQ(std::system(compress.c_str()), 0);
  EXPECT_FALSE(fs::exists(root / "noise.png.br")) << "a form no smaller than its file";
  const auto made = fs::last_write_time(root / "stale.js.br");
  // Changed after its forms were made (its length kept), its time then set back as a copy that
  // keeps times (cp -p, rsync -t, tar) leaves it: they are not sent for it.
  std::string changed = script;
  changed[6] = 'w';
  std::ofstream(root / "stale.js", std::ios::binary | std::ios::trunc) << changed;
  fs::last_write_time(root / "stale.js", made - 10s);
  // Touched, its bytes as they were: its forms still are.
  fs::last_write_time(root / "touched.js", made + 10s);
  // Forms nothing says were made from the file are not.
  fs::remove(root / "unstamped.js.forms");

  TestServer s({"--web-root", root.string()});
  const struct {
    const char* accept;
    std::string path;
    std::string coding;  // "" for the file as it is
  } cases[] = {
      {"", "/assets/app.js", ""},
      {"gzip, deflate, br", "/assets/app.js", "br"},
      {"gzip, deflate, br", "/", "br"},
      {"gzip", "/assets/app.js", "gzip"},
      {"x-gzip", "/assets/app.js", "gzip"},
      {"BR", "/assets/app.js", "br"},
      {"br;q=0, gzip", "/assets/app.js", "gzip"},
      {"gzip;q=0.8, br;q=0.5", "/assets/app.js", "gzip"},
      {"gzip ; q=0.001", "/assets/app.js", "gzip"},
      {"gzip;q=0.5, br;q=0.5", "/assets/app.js", "br"},
      {"*", "/assets/app.js", "br"},
      {"*;q=0.2, br;q=0.1", "/assets/app.js", "gzip"},
      {"*;q=0", "/assets/app.js", ""},
      {"br;q=0, gzip;q=0", "/assets/app.js", ""},
      {"br;q=0.0000", "/assets/app.js", ""},
      {"br;q=1.5, gzip", "/assets/app.js", "gzip"},
      {"br;q=, gzip;q=0.1", "/assets/app.js", "gzip"},
      {"identity", "/assets/app.js", ""},
      {"deflate, compress", "/assets/app.js", ""},
      {",,, ;, br", "/assets/app.js", "br"},
      {"gzip, deflate, br", "/noise.png", ""},
      {"gzip, deflate, br", "/stale.js", ""},
      {"gzip, deflate, br", "/touched.js", "br"},
      {"gzip, deflate, br", "/unstamped.js", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " with Accept-Encoding: " + c.accept);
    std::string fields = *c.accept ? std::string("Accept-Encoding: ") + c.accept + "\r\n" : "";
    Response r = fetch(s, c.path, fields);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Vary"), "Accept-Encoding");
    EXPECT_EQ(r.header("Content-Encoding"), c.coding);
    const fs::path file = root / (c.path == "/" ? "index.html" : c.path.substr(1));
    const std::string original = read_file(file);
    if (c.coding == "br") {
      EXPECT_TRUE(brotli_decoded(r.body, original.size()) == original);
      EXPECT_LT(r.body.size(), original.size() / 4);
    } else if (c.coding == "gzip") {
      EXPECT_TRUE(gzip_decoded(r.body, original.size()) == original);
    } else {
      EXPECT_TRUE(r.body == original);
    }
    Response head = fetch(s, c.path, fields, "HEAD");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("Content-Encoding"), c.coding);
    EXPECT_EQ(head.header("Content-Length"), std::to_string(r.body.size()));
    // A page's file is sent in ranges on request, and says so to a GET and a HEAD alike.
    EXPECT_EQ(r.header("Accept-Ranges"), "bytes");
    EXPECT_EQ(head.header("Accept-Ranges"), "bytes");
  }

  // Ranges are of the file as it is, whatever the client accepts.
  Response range = fetch(s, "/assets/app.js", "Accept-Encoding: gzip, br\r\nRange: bytes=10-19\r\n");
  EXPECT_EQ(range.status, 206);
  EXPECT_EQ(range.header("Content-Encoding"), "");
  EXPECT_EQ(range.header("Vary"), "Accept-Encoding");
  EXPECT_EQ(range.body, script.substr(10, 10));

  // The next build makes the changed file's forms anew, whatever its time says.
  ASSERT_EQ(std::system(compress.c_str()), 0);
  Response rebuilt = fetch(s, "/stale.js", "Accept-Encoding: br\r\n");
  EXPECT_EQ(rebuilt.header("Content-Encoding"), "br");
  EXPECT_TRUE(brotli_decoded(rebuilt.body, changed.size()) == changed);
}

TEST(PageFiles, AFirstLoadAcceptingGzipAndBrotliCostsWithinATwentiethOfBrotli) {
  const fs::path dist = MERIVANE_WEB_DIST;
  ASSERT_TRUE(fs::exists(dist / "index.html")) << "the page is built into " << dist;
  TestServer s({"--web-root", dist.string()});
  const std::string page = fetch(s, "/", "").body;
  // The page and every file of its own it names.
  std::set<std::string> paths = {"/"};
  std::regex named(R"re((?:src|href)="(/[^"]+)")re");
  for (std::sregex_iterator it(page.begin(), page.end(), named), end; it != end; ++it) {
    paths.insert((*it)[1].str());
  }
  ASSERT_GE(paths.size(), 3u) << page;
  size_t sent = 0, brotli = 0, raw = 0;
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    Response plain = fetch(s, path, "");
    ASSERT_EQ(plain.status, 200);
    Response packed = fetch(s, path, "Accept-Encoding: gzip, deflate, br\r\n");
    ASSERT_EQ(packed.status, 200);
    raw += plain.body.size();
    sent += packed.body.size();
    brotli += brotli_size(plain.body);
  }
  std::printf("  first load: %zu bytes sent, %zu as Brotli makes them, %zu as they are\n", sent,
              brotli, raw);
  EXPECT_LE(sent, brotli + brotli / 20);
}
