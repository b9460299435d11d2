// Hashing and randomness shared by tokens, codes, ids and the captcha.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace merivane::server {

std::string sha256_hex(std::string_view data);
// The SHA-256 of the file at `path` as it is read now, a piece at a time; nullopt when it cannot
// be read.
std::optional<std::string> sha256_file_hex(const std::string& path);
// Cryptographically random bytes (OpenSSL); throws when the source fails.
std::string random_bytes(size_t n);
std::string random_hex(size_t bytes);
uint64_t random_u64();
// Random integer in [lo, hi], without modulo bias.
int64_t random_between(int64_t lo, int64_t hi);
std::string uuid4();
std::string base64(std::string_view data);
// Compares two strings in time independent of where they differ.
bool equal_constant_time(std::string_view a, std::string_view b);

}  // namespace merivane::server
