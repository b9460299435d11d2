// The page's content-security policy: the configured directives and their completion with the
// script/style hashes and nonces of the page being served.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace merivane::config {

// Origins of the sync server and the two outside services, as scheme://host[:port].
struct ServiceOrigins {
  std::string sync_server;
  std::string weather;
  std::string ip_geolocation;
};

// The origins compiled in from config/hosts.env.
const ServiceOrigins& service_origins();

// The local-file asset protocol and the IPC channel in their plain-HTTP forms. The asset
// protocol is switched off, so its source matches nothing the page can load.
inline constexpr std::string_view kAssetProtocolOrigin = "http://asset.localhost";
inline constexpr std::string_view kIpcOrigin = "http://ipc.localhost";

// Placeholders a served page may carry; each occurrence becomes a fresh nonce.
inline constexpr std::string_view kScriptNoncePlaceholder = "__MERIVANE_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__MERIVANE_STYLE_NONCE__";

// Reduces an origin text to scheme://host[:port] (no path, no trailing slash).
std::string origin_of(std::string_view url);

// The ten configured directives joined by "; ".
std::string configured_policy(const ServiceOrigins& origins);
std::string configured_policy();

struct PolicyHash {
  enum class Kind { Script, Style };
  Kind kind = Kind::Script;
  std::string text;  // 'sha256-<base64>'
};

struct CompletedPage {
  std::string page_text;  // with the nonce placeholders replaced
  std::string header;     // the Content-Security-Policy header value
};

using NonceSource = std::function<std::uint64_t()>;

// Completes script-src and style-src for one served HTML page. `hashes` is what the asset table
// gives for the page, in its order. Without `nonce` the system's random source is used.
CompletedPage complete_policy(std::string_view configured, std::string page_text,
                              std::span<const PolicyHash> hashes, NonceSource nonce = {});

}  // namespace merivane::config
