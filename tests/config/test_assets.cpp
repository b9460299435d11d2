// The embedded page asset table against the page build it was made from, and the packer on a
// fixture folder.
#include <gtest/gtest.h>

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include "assets.h"
#include "compressed_forms.h"

namespace fs = std::filesystem;
using merivane::config::AssetEntry;
using merivane::config::PageAssetTable;
using merivane::config::find_asset;
using merivane::config::policy_hashes;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A file that can't be opened gives an empty vector, so a missing file shows up as a failed byte
// comparison instead of an exception. The streambuf iterator copies raw bytes, including white
// space.
Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Turns each regular file below `dist` into a table key: a slash plus its relative path with
// forward slashes, so `dist/assets/a.js` becomes `/assets/a.js`. The map is sorted by key, and a
// `dist` that does not exist makes the directory iterator throw.
std::map<std::string, fs::path> dist_files(const fs::path& dist) {
  std::map<std::string, fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(dist))
    // Not the compressed forms the sync server sends beside them (config/compress_page.cpp).
    if (e.is_regular_file() && !merivane::config::is_compressed_form(e.path()))
      out["/" + fs::relative(e.path(), dist).generic_string()] = e.path();
  return out;
}

// Computed here, apart from the packer: "'sha256-" + Base64(SHA-256) + "'".
std::string sha256_policy_text(const Bytes& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(bytes.data(), bytes.size(), digest);
  // 32 digest bytes encode to 44 characters plus a terminating NUL, which fits in 64. The returned
  // `n` leaves the NUL out, so the string built from it has none either.
  unsigned char b64[64] = {};
  int n = EVP_EncodeBlock(b64, digest, sizeof digest);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'";
}

// The window size a Brotli stream declares in its first bits (RFC 7932, 9.1).
int stream_window_bits(std::span<const std::uint8_t> s) {
  // No real window size is negative, so an empty stream fails the comparison with 22 instead of
  // reading past the end.
  if (s.empty()) return -1;
  std::uint8_t b = s[0];
  if ((b & 1) == 0) return 16;
  // The three bits above the lowest one give 18 to 24 when they are not all zero. A first byte of
  // 0x0b has 5 there, which gives 22, the size the tests below ask for.
  int n = (b >> 1) & 7;
  if (n != 0) return 17 + n;
  // With those three bits zero, the next three decide: 0x21 has 2 there and gives 10, and 7 gives
  // 15.
  int m = (b >> 4) & 7;
  return m == 1 ? 17 : (m == 0 ? 17 : 8 + m);
}

std::vector<std::string> hash_texts(const std::vector<merivane::config::PolicyHash>& v) {
  std::vector<std::string> out;
  for (const auto& h : v) out.push_back(h.text);
  return out;
}

TEST(EmbeddedAssets, EveryFileOfThePageBuildDecodesByteForByte) {
  const auto files = dist_files(MERIVANE_WEB_DIST);
  const PageAssetTable table = merivane::config::embedded_page_assets();
  const auto entries = merivane::config::list_assets(table);

  // Fixed on purpose: adding a file to the page build or dropping one must be matched by a change
  // here. Compressed forms are already left out of the count.
  ASSERT_EQ(files.size(), 19u) << "the page build must give exactly 19 files";
  std::set<std::string> keys;
  for (const auto& e : entries) keys.emplace(e.key);
  std::set<std::string> expected;
  for (const auto& [k, p] : files) expected.insert(k);
  // Comparing whole key sets catches a file absent from the table as well as a table entry with no
  // file behind it.
  EXPECT_EQ(keys, expected);

  for (const auto& e : entries) {
    SCOPED_TRACE(std::string(e.key));
    auto bytes = find_asset(table, e.key);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_TRUE(*bytes == read_file(files.at(std::string(e.key))));
    // Reads the window from the stored stream, not the decoded bytes, so packing with another
    // window size fails even when the content still decodes correctly.
    EXPECT_EQ(stream_window_bits(e.stored), 22);
  }
}

TEST(EmbeddedAssets, PageBuildHasTheExpectedShape) {
  const auto files = dist_files(MERIVANE_WEB_DIST);
  int js = 0, css = 0, html = 0;
  for (const auto& [k, p] : files) {
    if (k.ends_with(".js")) {
      ++js;
      EXPECT_TRUE(k.starts_with("/assets/index-")) << k;
    }
    if (k.ends_with(".css")) ++css;
    if (k.ends_with(".html")) ++html;
  }
  EXPECT_EQ(js, 5);  // main bundle + the four plug-in bindings
  EXPECT_EQ(css, 1);
  EXPECT_EQ(html, 1);
  for (const char* k : {"/index.html", "/site.webmanifest", "/icon.svg", "/icon-192.png",
                        "/icon-512.png", "/apple-touch-icon.png", "/bubble.wav",
                        "/soft-bell-ding.mp3", "/notification.mp3", "/notification-piano.mp3",
                        "/notification-tone.mp3", "/new-notification-027.mp3",
                        "/new-notification-032.mp3"})
    EXPECT_TRUE(files.count(k)) << k;

  // The page shell names its own main bundle and style sheet, and has no inline script.
  const auto shell = read_file(files.at("/index.html"));
  const std::string text(shell.begin(), shell.end());
  int named = 0;
  // The quotes around the key demand that it is the whole attribute value. Exactly two hits means
  // one style sheet and one script, so the shell must not name the other four scripts in this
  // form.
  for (const auto& [k, p] : files)
    if ((k.ends_with(".js") || k.ends_with(".css")) && text.find("\"" + k + "\"") != std::string::npos)
      ++named;
  EXPECT_EQ(named, 2);
  EXPECT_EQ(text.find("<script>"), std::string::npos);
}

TEST(EmbeddedAssets, PolicyHashesAreTheScriptsSha256InAscendingOrder) {
  const auto files = dist_files(MERIVANE_WEB_DIST);
  const PageAssetTable table = merivane::config::embedded_page_assets();
  std::vector<std::string> expected;
  for (const auto& [k, p] : files)
    if (k.ends_with(".js")) expected.push_back(sha256_policy_text(read_file(p)));
  // `files` runs in key order, while the policy hashes are expected in ascending order of their
  // text, so the list has to be sorted again before the comparison.
  std::sort(expected.begin(), expected.end());

  EXPECT_EQ(hash_texts(policy_hashes(table, "/index.html")), expected);
  // A key without inline-script entry gives the script hashes alone.
  EXPECT_EQ(hash_texts(policy_hashes(table, "/icon.svg")), expected);
  // 8 characters for the opening quote and `sha256-`, 44 of Base64 and the closing quote make 53.
  for (const auto& h : expected) EXPECT_EQ(h.size(), 53u);
  // Must stop the test when it fails, since the next two lines index the first element.
  ASSERT_EQ(table.page_hashes.size(), 1u);
  EXPECT_EQ(table.page_hashes[0].key, "/index.html");
  EXPECT_TRUE(table.page_hashes[0].inline_scripts.empty());
}

TEST(EmbeddedAssets, LookupIsByExactKey) {
  const PageAssetTable table = merivane::config::embedded_page_assets();
  EXPECT_TRUE(find_asset(table, "/index.html").has_value());
  // Each of these is close to a real key or a plausible address: no leading slash, other case,
  // trailing slash, unknown path, empty. None may fall back to the page shell.
  for (const char* miss : {"index.html", "/INDEX.HTML", "/index.html/", "/stats", ""})
    EXPECT_FALSE(find_asset(table, miss).has_value()) << miss;
}

TEST(AssetAddresses, PathsMapToKeysAndContentTypes) {
  using merivane::config::asset_key_for_path;
  using merivane::config::content_type_for_key;
  // An empty path and a bare slash both mean the shell, a missing leading slash is added, and
  // query and fragment are cut off. `/stats` stays as it is, so an unknown path becomes a key that
  // the lookup then misses.
  const std::vector<std::pair<std::string, std::string>> paths = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"index.html", "/index.html"},
      {"/index.html", "/index.html"},
      {"/assets/index-x.js", "/assets/index-x.js"},
      {"/bubble.wav?x=1#y", "/bubble.wav"},
      {"/stats", "/stats"},
  };
  for (const auto& [path, key] : paths) EXPECT_EQ(asset_key_for_path(path), key) << path;
  EXPECT_EQ(content_type_for_key("/assets/index-x.js"), "text/javascript");
  EXPECT_EQ(content_type_for_key("/assets/index-x.css"), "text/css");
  EXPECT_EQ(content_type_for_key("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(content_type_for_key("/bubble.wav"), "audio/wav");
  EXPECT_EQ(content_type_for_key("/notification.mp3"), "audio/mpeg");
}

TEST(AssetDecoding, DamagedStreamGivesNothingAndOthersStillDecode) {
  const PageAssetTable real = merivane::config::embedded_page_assets();
  auto shell = std::find_if(real.assets.begin(), real.assets.end(),
                            [](const AssetEntry& e) { return e.key == "/index.html"; });
  ASSERT_NE(shell, real.assets.end());
  const Bytes whole(shell->stored.begin(), shell->stored.end());
  const Bytes cut(whole.begin(), whole.begin() + whole.size() / 2);
  Bytes trailing = whole;
  // One extra byte after a complete stream must be enough for a refusal, so a decoder that stops
  // at the end of the stream also has to check that all input was used.
  trailing.push_back(0);
  Bytes garbage(whole.size(), 0xff);

  // The keys are deliberately usable in unsorted order: this test needs a lookup that finds
  // `/whole` without relying on sorted entries.
  const AssetEntry entries[] = {
      {"/whole", whole}, {"/cut", cut}, {"/trailing", trailing}, {"/garbage", garbage}, {"/empty", {}}};
  PageAssetTable table{entries, {}, {}};
  EXPECT_TRUE(find_asset(table, "/whole").has_value());
  for (const char* k : {"/cut", "/trailing", "/garbage", "/empty"})
    EXPECT_FALSE(find_asset(table, k).has_value()) << k;
  // Asked a second time, after four failed decodes, to show that a failure leaves nothing behind
  // that spoils later lookups.
  EXPECT_TRUE(find_asset(table, "/whole").has_value());
}

// The packer on a folder of its own: nested keys, incompressible input, inline scripts.
TEST(PackAssets, PacksAFixtureFolder) {
  // The process id keeps test processes running at the same time out of each other's folder. The
  // removal below clears what an earlier run with the same id may have left.
  const fs::path root = fs::temp_directory_path() / ("pack-assets-" + std::to_string(getpid()));
  fs::remove_all(root);
  const fs::path dist = root / "dist";
  const fs::path out = root / "out";
  fs::create_directories(dist / "assets" / "deep");
  auto write = [](const fs::path& p, const std::string& s) {
    // The temporary stream is closed at the end of the statement, so the content is on disk before
    // the packer starts. It creates no parent folders, hence the `create_directories` call above.
    std::ofstream(p, std::ios::binary) << s;
  };
  const std::string inline_script = "console.log('hi')";
  // Three script tags, of which only the last may yield an inline hash: the first is inside a
  // comment and the second loads a file.
  write(dist / "index.html", "<!doctype html><html><head><!-- <script>not this</script> -->"
                             "<script type=\"module\" src=\"/assets/a.js\"></script>"
                             "<script>" + inline_script + "</script></head></html>");
  write(dist / "assets" / "a.js", "export const a = 1;\n");
  write(dist / "assets" / "deep" / "b.js", "export const b = 2;\n");
  std::string noise(75232, '\0');
  // The fixed seed gives the same noise on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (auto& c : noise) c = static_cast<char>(rng());
  write(dist / "noise.bin", noise);

  const std::string cmd = std::string(MERIVANE_PACK_ASSETS) + " " + dist.string() + " " +
                          out.string() + " > /dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);

  const auto table_text = read_file(out / "page_assets.cpp");
  const std::string src(table_text.begin(), table_text.end());
  for (const char* key : {"\"/index.html\"", "\"/assets/a.js\"", "\"/assets/deep/b.js\"",
                          "\"/noise.bin\""})
    EXPECT_NE(src.find(key), std::string::npos) << key;
  const Bytes inline_bytes(inline_script.begin(), inline_script.end());
  EXPECT_NE(src.find(sha256_policy_text(inline_bytes)), std::string::npos);
  const Bytes not_this{'n', 'o', 't', ' ', 't', 'h', 'i', 's'};
  // The text inside the commented-out tag must not be hashed, or the policy would allow a script
  // the page doesn't run.
  EXPECT_EQ(src.find(sha256_policy_text(not_this)), std::string::npos);

  // Streams in key order: /assets/a.js, /assets/deep/b.js, /index.html, /noise.bin.
  const std::vector<fs::path> sources = {dist / "assets" / "a.js", dist / "assets" / "deep" / "b.js",
                                         dist / "index.html", dist / "noise.bin"};
  // Streams are named by position, `0.br` to `3.br`, so this list must stay in the packer's key
  // order. A new fixture file shifts the numbers and the noise check at index 3.
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const Bytes stream = read_file(out / "br" / (std::to_string(i) + ".br"));
    SCOPED_TRACE(sources[i].string());
    EXPECT_EQ(stream_window_bits(stream), 22);
    auto decoded = merivane::config::brotli_decode(stream);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(*decoded == read_file(sources[i]));
    if (i == 3) {
      EXPECT_LE(stream.size(), noise.size() + 16);  // stored, not expanded
    }
  }
  // A failed ASSERT returns before this point and leaves the folder in place, while failed EXPECT
  // checks still reach the removal.
  fs::remove_all(root);
}

}  // namespace
