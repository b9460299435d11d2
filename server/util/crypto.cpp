/*
 * Hashes bytes and files, draws random values and encodes bytes as text, with OpenSSL behind the
 * digests and the randomness and libsodium behind Base64. The random helpers all draw through
 * random_bytes, so a failing source throws there and no caller goes on with a partly filled value.
 * Nothing is kept between calls.
 */
#include "util/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sodium.h>

#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

namespace merivane::server {
namespace {

// Writes two lower-case digits per byte, high half first: the byte 0xAF becomes "af".
std::string hex_of(const unsigned char* digest, unsigned int len) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    out.push_back(hex[digest[i] >> 4]);
    out.push_back(hex[digest[i] & 15]);
  }
  return out;
}

}  // namespace

std::string sha256_hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("sha256 failed");
  }
  return hex_of(digest, len);
}

std::optional<std::string> sha256_file_hex(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("sha256 failed");
  }
  std::vector<char> piece(64 * 1024);
  // The last read usually comes up short and puts the stream in a failed state, yet gcount() still
  // tells how much arrived. A 100 KiB file is hashed as 64 KiB and then 36 KiB, after which the
  // loop ends.
  while (in) {
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    if (in.gcount() > 0 &&
        EVP_DigestUpdate(ctx.get(), piece.data(), static_cast<size_t>(in.gcount())) != 1) {
      throw std::runtime_error("sha256 failed");
    }
  }
  // Reaching the end of the file does not set bad(), but a read error does; without this test the
  // digest of a half-read file would pass for the whole.
  if (in.bad()) return std::nullopt;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1) throw std::runtime_error("sha256 failed");
  return hex_of(digest, len);
}

std::string random_bytes(size_t n) {
  std::string out(n, '\0');
  if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
    throw std::runtime_error("random source failed");
  }
  return out;
}

std::string random_hex(size_t bytes) {
  std::string raw = random_bytes(bytes);
  return hex_of(reinterpret_cast<const unsigned char*>(raw.data()), static_cast<unsigned>(bytes));
}

uint64_t random_u64() {
  std::string raw = random_bytes(8);
  uint64_t v = 0;
  for (unsigned char c : raw) v = (v << 8) | c;
  return v;
}

int64_t random_between(int64_t lo, int64_t hi) {
  if (hi <= lo) return lo;
  uint64_t span = static_cast<uint64_t>(hi - lo) + 1;
  // The largest multiple of span that fits; draws from it upwards are repeated, since they would
  // favour the low results. For 1 to 6, span is 6 and UINT64_MAX % 6 is 3, so the top four values
  // are redrawn.
  uint64_t limit = UINT64_MAX - (UINT64_MAX % span);
  uint64_t v;
  do {
    v = random_u64();
  } while (v >= limit);
  return lo + static_cast<int64_t>(v % span);
}

std::string uuid4() {
  std::string raw = random_bytes(16);
  // Sets the version 4 and variant bits that RFC 4122 asks for: 0xAB here becomes 0x4B, and 0xFF
  // in byte 8 becomes 0xBF.
  raw[6] = static_cast<char>((raw[6] & 0x0f) | 0x40);
  raw[8] = static_cast<char>((raw[8] & 0x3f) | 0x80);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    unsigned char c = static_cast<unsigned char>(raw[i]);
    out.push_back(hex[c >> 4]);
    out.push_back(hex[c & 15]);
  }
  return out;
}

std::string base64(std::string_view data) {
  size_t len = sodium_base64_encoded_len(data.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string out(len, '\0');
  sodium_bin2base64(out.data(), len, reinterpret_cast<const unsigned char*>(data.data()),
                    data.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(len - 1);  // drop the terminating NUL
  return out;
}

bool equal_constant_time(std::string_view a, std::string_view b) {
  // CRYPTO_memcmp needs equal lengths, so a difference in length alone is answered at once.
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace merivane::server
