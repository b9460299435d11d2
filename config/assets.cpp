/*
 * Turns a requested page path into a table key, finds the entry and unpacks its Brotli stream, and
 * gives the content type and the policy hashes that go with the key. The table is only read and
 * holds views, so nothing is cached or changed between calls. Keys start with a slash and are
 * compared exactly, so a raw request path has to go through asset_key_for_path before the lookups.
 */
#include "assets.h"

#include <brotli/decode.h>

#include <memory>

namespace merivane::config {

std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stream) {
  // The deleter frees the decoder on every way out, including an exception from growing the
  // buffer.
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  // The decompressed size is stored nowhere: grow the buffer as the decoder asks.
  std::vector<std::uint8_t> out(stream.size() * 4 + 4096);
  // The decoder advances avail_in and next_in itself, so they live outside the loop and carry over
  // from round to round.
  std::size_t avail_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  std::size_t used = 0;
  for (;;) {
    // Worked out anew each round because resizing may move the buffer. used marks where the output
    // so far ends.
    std::size_t avail_out = out.size() - used;
    std::uint8_t* next_out = out.data() + used;
    BrotliDecoderResult r = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in,
                                                          &avail_out, &next_out, nullptr);
    used = out.size() - avail_out;
    if (r == BROTLI_DECODER_RESULT_SUCCESS) {
      if (avail_in != 0) return std::nullopt;  // bytes after the end of the stream
      out.resize(used);
      return out;
    }
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      // A 1000-byte stream starts with 8096 bytes and goes on to 16192. The constant in the first
      // size keeps it above zero, so doubling makes progress even for a tiny stream.
      out.resize(out.size() * 2);
      continue;
    }
    return std::nullopt;  // an error, or the stream ends before it is complete
  }
}

// A damaged stream and an unknown key give the same empty result.
std::optional<std::vector<std::uint8_t>> find_asset(const PageAssetTable& table,
                                                    std::string_view key) {
  for (const auto& entry : table.assets) {
    if (entry.key == key) return brotli_decode(entry.stored);
  }
  return std::nullopt;
}

std::vector<AssetEntry> list_assets(const PageAssetTable& table) {
  return {table.assets.begin(), table.assets.end()};
}

std::vector<PolicyHash> policy_hashes(const PageAssetTable& table, std::string_view key) {
  std::vector<PolicyHash> out;
  // Every hash is of kind Script, so these add to script-src and leave style-src alone.
  for (auto h : table.script_hashes) out.push_back({PolicyHash::Kind::Script, std::string(h)});
  for (const auto& page : table.page_hashes) {
    if (page.key != key) continue;
    for (auto h : page.inline_scripts) out.push_back({PolicyHash::Kind::Script, std::string(h)});
  }
  return out;
}

void init_page_assets(const PageAssetTable&) {}

std::string asset_key_for_path(std::string_view path) {
  // Cut before the slashes are stripped, so "/?x=1" becomes empty and leads to the index.
  // "//js/app.js?v=2" gives "/js/app.js".
  if (auto cut = path.find_first_of("?#"); cut != std::string_view::npos) path = path.substr(0, cut);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (path.empty() || path == "index.html") return "/index.html";
  return "/" + std::string(path);
}

std::string_view content_type_for_key(std::string_view key) {
  auto ends = [&](std::string_view s) {
    // The length test comes first, as the unsigned subtraction would wrap for a key shorter than
    // the suffix.
    return key.size() >= s.size() && key.substr(key.size() - s.size()) == s;
  };
  if (ends(".html")) return "text/html; charset=utf-8";
  // ".mjs" needs its own test because such a key does not end in ".js". Matching is
  // case-sensitive.
  if (ends(".js") || ends(".mjs")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".json")) return "application/json";
  if (ends(".webmanifest")) return "application/manifest+json";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  if (ends(".wav")) return "audio/wav";
  if (ends(".mp3")) return "audio/mpeg";
  if (ends(".ico")) return "image/x-icon";
  if (ends(".woff2")) return "font/woff2";
  if (ends(".txt")) return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

}  // namespace merivane::config
