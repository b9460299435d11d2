/*
 * Splits the field at commas, and each element at its first semicolon into a coding and its
 * parameters. The weights found are kept as integers, so choosing between two codings is a plain
 * comparison. The helpers only narrow views into the caller's text, which must therefore outlive
 * the call.
 */
#include "http/accept_encoding.h"

#include <strings.h>

namespace merivane::server {
namespace {

// Below every valid weight, so it stays distinct from 0, which is an explicit refusal.
constexpr int kUnnamed = -1;

bool is_space(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

bool named(std::string_view s, std::string_view name) {
  return s.size() == name.size() && strncasecmp(s.data(), name.data(), name.size()) == 0;
}

// A qvalue, "0" to "1" with at most three decimals, in thousandths; kUnnamed when malformed.
int qvalue(std::string_view v) {
  if (v.empty() || (v[0] != '0' && v[0] != '1')) return kUnnamed;
  int whole = v[0] - '0';
  if (v.size() == 1) return whole * 1000;
  if (v[1] != '.' || v.size() > 5) return kUnnamed;
  int thousandths = 0, scale = 100;
  // "0.25" gives 2*100 + 5*10 = 250; the length check above keeps this to three digits, so scale
  // is never 0 when used.
  for (char c : v.substr(2)) {
    if (c < '0' || c > '9') return kUnnamed;
    thousandths += (c - '0') * scale;
    scale /= 10;
  }
  if (whole == 1 && thousandths != 0) return kUnnamed;
  return whole * 1000 + thousandths;
}

// The weight of one element's parameters ("q=0.5"; others ignored); 1000 without one,
// kUnnamed when its q is malformed (the element is then passed over).
int weight_of(std::string_view params) {
  int weight = 1000;
  while (!params.empty()) {
    size_t semi = params.find(';');
    std::string_view param = trimmed(params.substr(0, semi));
    // Without the npos case, npos + 1 would wrap to 0 and the loop would never end.
    params = semi == std::string_view::npos ? std::string_view() : params.substr(semi + 1);
    size_t eq = param.find('=');
    if (eq == std::string_view::npos || !named(trimmed(param.substr(0, eq)), "q")) continue;
    weight = qvalue(trimmed(param.substr(eq + 1)));
  }
  return weight;
}

}  // namespace

Coding choose_coding(std::string_view field, bool have_brotli, bool have_gzip) {
  int brotli = kUnnamed, gzip = kUnnamed, any = kUnnamed;
  while (!field.empty()) {
    size_t comma = field.find(',');
    std::string_view element = field.substr(0, comma);
    field = comma == std::string_view::npos ? std::string_view() : field.substr(comma + 1);
    size_t semi = element.find(';');
    std::string_view coding = trimmed(element.substr(0, semi));
    int weight = semi == std::string_view::npos ? 1000 : weight_of(element.substr(semi + 1));
    if (weight == kUnnamed) continue;
    if (named(coding, "br")) {
      // A coding named twice keeps its last well-formed weight.
      brotli = weight;
    } else if (named(coding, "gzip") || named(coding, "x-gzip")) {
      gzip = weight;
    } else if (coding == "*") {
      any = weight;
    }
  }
  // A coding not named takes the weight of `*`, if that is there.
  if (brotli == kUnnamed) brotli = any;
  if (gzip == kUnnamed) gzip = any;
  if (!have_brotli) brotli = 0;
  if (!have_gzip) gzip = 0;
  // "br;q=0.5, gzip" gives 500 against 1000, so gzip wins; testing above 0 rules out both refused
  // and unnamed.
  if (brotli > 0 && brotli >= gzip) return Coding::Brotli;
  if (gzip > 0) return Coding::Gzip;
  return Coding::Identity;
}

}  // namespace merivane::server
