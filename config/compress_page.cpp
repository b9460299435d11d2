// Build tool: writes the compressed forms of every file of the page build (web/dist) beside it,
// `<file>.br` (Brotli, quality 11) and `<file>.gz` (gzip, level 9), for the sync server to send
// to browsers that accept them (server/http/static_routes.cpp), so that nothing is compressed
// per request; and `<file>.forms`, the file's length and SHA-256 as it was compressed, by which
// the server sends the forms only for the file they were made from (compressed_forms.h).
//
//   compress_page <web/dist>
//
// A form that would not be smaller than its file by a twentieth (images, sounds) is not written,
// and one left from an earlier build is removed: the file goes out as it is. A file whose stamp
// names it as it is keeps its forms, so a rebuild compresses only what changed.
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "compressed_forms.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::string;

Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes brotli(const Bytes& in) {
  size_t size = BrotliEncoderMaxCompressedSize(in.size());
  if (size == 0) size = in.size() + 1024;
  Bytes out(size, '\0');
  if (!BrotliEncoderCompress(11, 22, BROTLI_MODE_GENERIC, in.size(),
                             reinterpret_cast<const uint8_t*>(in.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

Bytes gzip(const Bytes& in) {
  z_stream z{};
  // 15 bits of window, and 16 more for the gzip wrapper.
  if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("gzip compression failed");
  }
  Bytes out(deflateBound(&z, in.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("gzip compression failed");
  return out;
}

// "<length> <SHA-256 in hex>\n" of `raw`.
std::string stamp_of(const Bytes& raw) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(raw.data(), raw.size(), digest, &len, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("sha256 failed");
  }
  static const char* hex = "0123456789abcdef";
  std::string out = std::to_string(raw.size()) + " ";
  for (unsigned int i = 0; i < len; ++i) {
    out.push_back(hex[digest[i] >> 4]);
    out.push_back(hex[digest[i] & 15]);
  }
  return out + "\n";
}

fs::path beside(const fs::path& file, const char* suffix) {
  fs::path p = file;
  p += suffix;
  return p;
}

// Written whole under another name first: a server sending the file meanwhile reads the old
// text or the new one, never half of one.
void write_whole(const fs::path& to, const Bytes& bytes) {
  const fs::path partial = beside(to, ".partial");
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + partial.string());
  }
  fs::rename(partial, to);
}

// Writes `file`'s form `suffix` made by `compress`, or removes one no smaller than the file.
void write_form(const fs::path& file, const Bytes& raw, const char* suffix,
                Bytes (*compress)(const Bytes&)) {
  const fs::path form = beside(file, suffix);
  const Bytes packed = compress(raw);
  std::error_code ec;
  if (packed.size() > raw.size() - raw.size() / 20) {
    fs::remove(form, ec);
    return;
  }
  write_whole(form, packed);
}

// The forms of `file` (holding `raw`), unless its stamp says they were made from it as it is.
// The stamp goes first and comes back last: meanwhile the server sends the file as it is.
void compress(const fs::path& file, const Bytes& raw) {
  const fs::path stamp = beside(file, ".forms");
  const std::string made_from = stamp_of(raw);
  std::error_code ec;
  if (fs::exists(stamp, ec) && read_file(stamp) == made_from) return;
  fs::remove(stamp, ec);
  write_form(file, raw, ".br", brotli);
  write_form(file, raw, ".gz", gzip);
  write_whole(stamp, made_from);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: compress_page <web/dist>\n";
    return 2;
  }
  try {
    const fs::path dist = argv[1];
    if (!fs::is_directory(dist)) {
      std::cerr << "compress_page: " << dist << " does not exist; nothing to compress\n";
      return 0;
    }
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(dist)) {
      if (e.is_regular_file() && !merivane::config::is_compressed_form(e.path())) {
        files.push_back(e.path());
      }
    }
    for (const fs::path& file : files) compress(file, read_file(file));
    std::cout << "compress_page: " << files.size() << " files\n";
  } catch (const std::exception& e) {
    std::cerr << "compress_page: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
