// The page's files, compiled into the program as Brotli streams, with the script hashes that the
// content-security policy of the page shell carries.
#pragma once

#include "csp.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace merivane::config {

struct AssetEntry {
  std::string_view key;                // "/" + path inside web/dist
  std::span<const std::uint8_t> stored;  // one complete Brotli stream
};

struct PageHashEntry {
  std::string_view key;                        // an HTML file
  std::span<const std::string_view> inline_scripts;  // 'sha256-...' of its inline scripts
};

// Read-only data of the program image; copying the table copies only the views.
struct PageAssetTable {
  std::span<const AssetEntry> assets;
  std::span<const std::string_view> script_hashes;  // ascending, no duplicates
  std::span<const PageHashEntry> page_hashes;
};

// The table generated from web/dist when the program was built.
PageAssetTable embedded_page_assets();

// The decompressed bytes of the entry with exactly this key; nothing when no entry has the key
// or its stream does not decode to its end. Decodes afresh on every call.
std::optional<std::vector<std::uint8_t>> find_asset(const PageAssetTable& table,
                                                    std::string_view key);

// Every key with its stored bytes.
std::vector<AssetEntry> list_assets(const PageAssetTable& table);

// The script hashes followed by the inline-script hashes of `key` (if it has an entry).
std::vector<PolicyHash> policy_hashes(const PageAssetTable& table, std::string_view key);

// Called once when the application is ready, before the setup hook; nothing to prepare.
void init_page_assets(const PageAssetTable& table);

// One complete Brotli stream decoded whole; nothing on any decoding error or trailing bytes.
std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stream);

// The key a page address leads to: "" and "index.html" give "/index.html", other relative
// paths get a leading "/". The query and fragment are dropped.
std::string asset_key_for_path(std::string_view path);

// The content type served for a key, by its extension.
std::string_view content_type_for_key(std::string_view key);

}  // namespace merivane::config
