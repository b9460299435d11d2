// Build tool: packs every file of the page build (web/dist) into Brotli streams and writes the
// generated source of the page asset table, with the SHA-256 policy hashes of the scripts.
//
//   pack_assets <web/dist> <output dir>
//
// Writes <out>/br/<n>.br (one stream per file), <out>/page_assets.S (embeds the streams) and
// <out>/page_assets.cpp (the table). Files are taken in sorted key order so that the output is
// the same for the same input.
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "compressed_forms.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_if_changed(const fs::path& p, const std::string& text, bool always = false) {
  std::ifstream in(p, std::ios::binary);
  if (in && !always) {
    std::string old((std::istreambuf_iterator<char>(in)), {});
    if (old == text) return;
  }
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

Bytes brotli(const Bytes& in) {
  std::size_t size = BrotliEncoderMaxCompressedSize(in.size());
  if (size == 0) size = in.size() + 1024;
  Bytes out(size);
  if (!BrotliEncoderCompress(11, 22, BROTLI_MODE_GENERIC, in.size(), in.data(), &size, out.data()))
    throw std::runtime_error("brotli compression failed");
  out.resize(size);
  return out;
}

std::string base64(const unsigned char* data, std::size_t n) {
  std::string out(4 * ((n + 2) / 3) + 1, '\0');
  int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(n));
  out.resize(static_cast<std::size_t>(len));
  return out;
}

std::string policy_hash(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  return "'sha256-" + base64(digest, sizeof digest) + "'";
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// The contents of every script element that has content, in document order. Comments are
// skipped so that a commented-out script is not hashed.
std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> out;
  const std::string low = lower(html);
  std::size_t pos = 0;
  while (pos < low.size()) {
    std::size_t comment = low.find("<!--", pos);
    std::size_t tag = low.find("<script", pos);
    if (tag == std::string::npos) break;
    if (comment != std::string::npos && comment < tag) {
      std::size_t end = low.find("-->", comment + 4);
      if (end == std::string::npos) break;
      pos = end + 3;
      continue;
    }
    char after = tag + 7 < low.size() ? low[tag + 7] : '>';
    if (!(after == '>' || after == ' ' || after == '\t' || after == '\n' || after == '\r' ||
          after == '/')) {
      pos = tag + 7;
      continue;
    }
    std::size_t open_end = low.find('>', tag);
    if (open_end == std::string::npos) break;
    std::size_t close = low.find("</script", open_end + 1);
    if (close == std::string::npos) break;
    std::string body = html.substr(open_end + 1, close - open_end - 1);
    if (!body.empty()) out.push_back(body);
    pos = close + 8;
  }
  return out;
}

std::string cpp_string(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

bool ends_with(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: pack_assets <web/dist> <output dir>\n";
    return 2;
  }
  try {
    const fs::path dist = argv[1];
    const fs::path out = argv[2];
    fs::create_directories(out / "br");

    std::map<std::string, fs::path> files;  // key -> path, sorted by key
    if (fs::is_directory(dist)) {
      for (const auto& e : fs::recursive_directory_iterator(dist)) {
        if (!e.is_regular_file()) continue;
        // The compressed forms the sync server sends (compress_page.cpp) are not the page's.
        if (merivane::config::is_compressed_form(e.path())) continue;
        files.emplace("/" + fs::relative(e.path(), dist).generic_string(), e.path());
      }
    } else {
      std::cerr << "pack_assets: " << dist << " does not exist; the table will be empty\n";
    }

    std::set<std::string> script_hashes;
    std::map<std::string, std::vector<std::string>> page_hashes;
    std::ostringstream asm_src, table;
    asm_src << "/* Generated by pack_assets from " << dist.generic_string() << ". */\n";
    std::size_t n = 0;
    for (const auto& [key, path] : files) {
      const Bytes raw = read_file(path);
      const Bytes stream = brotli(raw);
      const fs::path br = out / "br" / (std::to_string(n) + ".br");
      write_if_changed(br, std::string(stream.begin(), stream.end()));
      const std::string text(raw.begin(), raw.end());
      if (ends_with(key, ".js")) script_hashes.insert(policy_hash(text));
      if (ends_with(key, ".html")) {
        auto& list = page_hashes[key];
        for (const auto& s : inline_scripts(text)) list.push_back(policy_hash(s));
      }
      // The stream's own hash in the assembly text makes the object rebuild when a stream
      // changes under an unchanged name.
      asm_src << "/* " << key << " " << policy_hash({reinterpret_cast<const char*>(stream.data()), stream.size()})
              << " */\n"
              << "  .section .rodata.merivane_assets,\"a\"\n  .balign 16\n"
              << "  .globl merivane_asset_" << n << "\nmerivane_asset_" << n << ":\n"
              << "  .incbin \"" << fs::absolute(br).generic_string() << "\"\n"
              << "  .globl merivane_asset_" << n << "_end\nmerivane_asset_" << n << "_end:\n";
      ++n;
    }
    asm_src << "  .section .note.GNU-stack,\"\",@progbits\n";
    // Streams of files that are gone from the page build must not linger.
    for (std::size_t stale = n;; ++stale) {
      const fs::path br = out / "br" / (std::to_string(stale) + ".br");
      if (!fs::exists(br)) break;
      fs::remove(br);
    }

    table << "// Generated by pack_assets; do not edit.\n#include \"assets.h\"\n\n"
          << "#include <array>\n\n";
    table << "extern \"C\" {\n";
    for (std::size_t i = 0; i < n; ++i)
      table << "extern const unsigned char merivane_asset_" << i << "[], merivane_asset_" << i
            << "_end[];\n";
    table << "}\n\nnamespace merivane::config {\nnamespace {\n\n";
    table << "using A = AssetEntry;\n";
    table << "const A kAssets[] = {\n";
    std::size_t i = 0;
    for (const auto& [key, path] : files) {
      table << "    A{" << cpp_string(key) << ", {merivane_asset_" << i << ", merivane_asset_" << i
            << "_end}},\n";
      ++i;
    }
    if (files.empty()) table << "    A{},\n";
    table << "};\n\nconst std::string_view kScriptHashes[] = {\n";
    for (const auto& h : script_hashes) table << "    " << cpp_string(h) << ",\n";
    if (script_hashes.empty()) table << "    \"\",\n";
    table << "};\n\n";
    std::size_t p = 0;
    for (const auto& [key, list] : page_hashes) {
      table << "const std::string_view kPage" << p << "[] = {";
      for (const auto& h : list) table << cpp_string(h) << ", ";
      if (list.empty()) table << "\"\"";
      table << "};\n";
      ++p;
    }
    table << "const PageHashEntry kPageHashes[] = {\n";
    p = 0;
    for (const auto& [key, list] : page_hashes) {
      table << "    {" << cpp_string(key) << ", std::span<const std::string_view>(kPage" << p << ", "
            << list.size() << ")},\n";
      ++p;
    }
    if (page_hashes.empty()) table << "    {},\n";
    table << "};\n\n}  // namespace\n\n";
    table << "PageAssetTable embedded_page_assets() {\n"
          << "  return PageAssetTable{std::span<const AssetEntry>(kAssets, " << files.size() << "),\n"
          << "                        std::span<const std::string_view>(kScriptHashes, "
          << script_hashes.size() << "),\n"
          << "                        std::span<const PageHashEntry>(kPageHashes, "
          << page_hashes.size() << ")};\n}\n\n}  // namespace merivane::config\n";

    // Always rewritten: the build system compares their times with those of web/dist.
    write_if_changed(out / "page_assets.S", asm_src.str(), true);
    write_if_changed(out / "page_assets.cpp", table.str(), true);
    std::cout << "pack_assets: " << files.size() << " files, " << script_hashes.size()
              << " script hashes\n";
  } catch (const std::exception& e) {
    std::cerr << "pack_assets: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
