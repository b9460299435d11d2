/*
 * Builds the content-security policy of the application and completes it for each page it is
 * given. The configured policy is written from a fixed list of directives plus the origins of the
 * outside services. To complete it, the text is parsed back into directives, nonce placeholders in
 * the page are replaced by numbers, and those numbers and the given hashes join the script and
 * style directives. Page text and policy leave together because the numbers in one must match
 * those in the other.
 */
#include "csp.h"

#include <algorithm>
#include <random>

#include "csp_origins.h"

namespace merivane::config {
namespace {

// sources may be empty, as for upgrade-insecure-requests; the directive is then written as its
// name alone.
struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::vector<std::string> split_words(std::string_view s) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
    if (i > start) words.emplace_back(s.substr(start, i - start));
  }
  return words;
}

std::vector<Directive> parse_policy(std::string_view policy) {
  std::vector<Directive> out;
  std::size_t pos = 0;
  // The last piece sets pos to one past the size, which ends the loop. Empty pieces are dropped,
  // so "a b;; c;" gives a with source b, and c with none.
  while (pos <= policy.size()) {
    std::size_t end = policy.find(';', pos);
    if (end == std::string_view::npos) end = policy.size();
    auto words = split_words(trim(policy.substr(pos, end - pos)));
    if (!words.empty()) {
      Directive d{words.front(), {}};
      d.sources.assign(words.begin() + 1, words.end());
      out.push_back(std::move(d));
    }
    pos = end + 1;
  }
  return out;
}

std::string join_policy(const std::vector<Directive>& directives) {
  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const auto& s : d.sources) out += " " + s;
  }
  return out;
}

std::uint64_t system_nonce() {
  // One device per thread, so threads do not share its state. Two 32-bit draws make up the 64-bit
  // number.
  static thread_local std::random_device device;
  return (std::uint64_t{device()} << 32) | device();
}

// Replaces every placeholder occurrence with a fresh number and returns the numbers.
std::vector<std::uint64_t> fill_nonces(std::string& text, std::string_view placeholder,
                                       const NonceSource& nonce) {
  std::vector<std::uint64_t> numbers;
  std::size_t pos = 0;
  // The placeholder must not be empty: an empty one matches at every position and the loop would
  // never end.
  while ((pos = text.find(placeholder, pos)) != std::string::npos) {
    const std::uint64_t n = nonce();
    const std::string digits = std::to_string(n);
    text.replace(pos, placeholder.size(), digits);
    // Continues after the inserted digits, so replaced text is not searched again.
    pos += digits.size();
    numbers.push_back(n);
  }
  return numbers;
}

void complete_directive(std::vector<Directive>& directives, std::string_view name,
                        const std::vector<std::uint64_t>& nonces,
                        const std::vector<std::string>& hashes) {
  // Adding anything to a directive that relies on 'unsafe-inline' would switch that off, so a
  // directive with nothing to add stays exactly as configured.
  if (nonces.empty() && hashes.empty()) return;
  // Takes the first directive with this name. Browsers ignore later ones of the same name, so an
  // addition there would have no effect.
  auto it = std::find_if(directives.begin(), directives.end(),
                         [&](const Directive& d) { return d.name == name; });
  if (it == directives.end()) {
    directives.push_back(Directive{std::string(name), {}});
    // push_back may have moved the vector's elements, so the iterator is taken afresh.
    it = directives.end() - 1;
  }
  // A directive of its own replaces the fallback to default-src. Without 'self' here, a newly made
  // script-src would allow only what the nonces and hashes name and shut out the page's own script
  // files.
  if (std::find(it->sources.begin(), it->sources.end(), "'self'") == it->sources.end()) {
    it->sources.emplace_back("'self'");
  }
  for (auto n : nonces) it->sources.push_back("'nonce-" + std::to_string(n) + "'");
  for (const auto& h : hashes) it->sources.push_back(h);
}

}  // namespace

std::string origin_of(std::string_view url) {
  url = trim(url);
  const auto scheme_end = url.find("://");
  std::size_t host_start = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  const auto path = url.find_first_of("/?#", host_start);
  return std::string(url.substr(0, path));
}

const ServiceOrigins& service_origins() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // usable.
  static const ServiceOrigins origins{origin_of(generated::kSyncServerOrigin),
                                      origin_of(generated::kWeatherOrigin),
                                      origin_of(generated::kIpGeolocationOrigin)};
  return origins;
}

std::string configured_policy(const ServiceOrigins& o) {
  // There is no script-src in the list: scripts fall under default-src until complete_policy adds
  // one. The origins are reduced again because a caller may pass full URLs; a bare origin comes
  // through unchanged.
  const std::vector<Directive> directives = {
      {"default-src", {"'self'"}},
      {"img-src", {"'self'", "asset:", std::string(kAssetProtocolOrigin), "data:", "blob:"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"font-src", {"'self'", "data:"}},
      {"connect-src",
       {"'self'", "ipc:", std::string(kIpcOrigin), origin_of(o.sync_server), origin_of(o.weather),
        origin_of(o.ip_geolocation), "http://localhost:*", "http://127.0.0.1:*"}},
      {"object-src", {"'none'"}},
      {"base-uri", {"'self'"}},
      {"frame-ancestors", {"'none'"}},
      {"form-action", {"'self'"}},
      {"upgrade-insecure-requests", {}},
  };
  return join_policy(directives);
}

std::string configured_policy() { return configured_policy(service_origins()); }

CompletedPage complete_policy(std::string_view configured, std::string page_text,
                              std::span<const PolicyHash> hashes, NonceSource nonce) {
  // An empty NonceSource means system random numbers; a caller may pass its own source to get
  // known ones.
  if (!nonce) nonce = system_nonce;
  auto directives = parse_policy(configured);
  // Script placeholders are filled before style ones, each with its own number. With a source
  // giving 1, 2, 3 and a page with two script placeholders and one style placeholder, script-src
  // gets 1 and 2 and style-src gets 3.
  const auto script_nonces = fill_nonces(page_text, kScriptNoncePlaceholder, nonce);
  const auto style_nonces = fill_nonces(page_text, kStyleNoncePlaceholder, nonce);
  std::vector<std::string> script_hashes, style_hashes;
  for (const auto& h : hashes) {
    (h.kind == PolicyHash::Kind::Script ? script_hashes : style_hashes).push_back(h.text);
  }
  complete_directive(directives, "script-src", script_nonces, script_hashes);
  // With no style nonces or hashes this changes nothing, and the configured 'unsafe-inline' keeps
  // working.
  complete_directive(directives, "style-src", style_nonces, style_hashes);
  return {std::move(page_text), join_policy(directives)};
}

}  // namespace merivane::config
