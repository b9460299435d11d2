/*
 * Checks the page's Content-Security-Policy in its two stages: a base policy built from the
 * service origins, then a completion that adds hashes and nonces for scripts and styles and fills
 * the nonces into the page text. Headers are compared as whole strings, so the order of directives
 * and sources and the spacing between them count. The origins for the first test come from the
 * hosts file, read at run time, and are set into a golden text kept here. Completion is tested
 * with a counting nonce source for exact results and with the default one for freshness.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "csp.h"

namespace mc = merivane::config;

namespace {

// Reads KEY=VALUE lines and splits at the first equals sign, so a value may contain more of them.
// Nothing is trimmed: a comment is skipped only when `#` is the very first character, and lines
// without an equals sign are ignored.
std::map<std::string, std::string> read_hosts_env() {
  std::map<std::string, std::string> values;
  std::ifstream in(MERIVANE_HOSTS_ENV_PATH);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

// The golden policy, written out as the page must receive it.
std::string golden_policy(const std::string& sync, const std::string& weather,
                          const std::string& geo) {
  return "default-src 'self'; "
         "img-src 'self' asset: http://asset.localhost data: blob:; "
         "style-src 'self' 'unsafe-inline'; "
         "font-src 'self' data:; "
         "connect-src 'self' ipc: http://ipc.localhost " +
         sync + " " + weather + " " + geo +
         " http://localhost:* http://127.0.0.1:*; "
         "object-src 'none'; base-uri 'self'; frame-ancestors 'none'; form-action 'self'; "
         "upgrade-insecure-requests";
}

std::vector<mc::PolicyHash> script_hashes(int n) {
  std::vector<mc::PolicyHash> out;
  for (int i = 0; i < n; ++i) {
    out.push_back({mc::PolicyHash::Kind::Script,
                   "'sha256-" + std::string(43, static_cast<char>('A' + i)) + "='"});
  }
  return out;
}

}  // namespace

TEST(ContentSecurityPolicy, ConfiguredPolicyIsBuiltFromHostsEnv) {
  auto env = read_hosts_env();
  // The index operator below creates an empty value for an absent key, so the check for presence
  // has to come first.
  ASSERT_TRUE(env.count("SYNC_SERVER_ORIGIN"));
  const auto expected =
      golden_policy(env["SYNC_SERVER_ORIGIN"], env["WEATHER_ORIGIN"], env["IP_GEOLOCATION_ORIGIN"]);
  EXPECT_EQ(mc::configured_policy(), expected);
  EXPECT_EQ(mc::service_origins().sync_server, env["SYNC_SERVER_ORIGIN"]);
}

TEST(ContentSecurityPolicy, ServedPageGetsScriptHashesAndKeepsStyleSrc) {
  // One origin ends in a slash and one carries a path. The expected policy has both reduced to
  // scheme and host.
  const mc::ServiceOrigins origins{"https://sync.example.com/", "https://weather.example.com",
                                   "https://geo.example.com/path"};
  const auto hashes = script_hashes(5);
  const auto page = mc::complete_policy(mc::configured_policy(origins), "<html></html>", hashes);
  std::string expected = golden_policy("https://sync.example.com", "https://weather.example.com",
                                       "https://geo.example.com") +
                         "; script-src 'self'";
  for (const auto& h : hashes) expected += " " + h.text;
  EXPECT_EQ(page.header, expected);
  EXPECT_EQ(page.page_text, "<html></html>");
}

TEST(ContentSecurityPolicy, CompletionCases) {
  std::uint64_t counter = 41;
  // Counts up before returning, so a counter at 41 hands out 42 first.
  auto nonce = [&] { return ++counter; };
  struct Case {
    const char* name;
    std::string policy;
    std::string page;
    std::vector<mc::PolicyHash> hashes;
    std::string header;
    std::string page_after;
  };
  const std::string S = std::string(mc::kScriptNoncePlaceholder);
  const std::string T = std::string(mc::kStyleNoncePlaceholder);
  const mc::PolicyHash style{mc::PolicyHash::Kind::Style, "'sha256-st='"};
  const mc::PolicyHash script{mc::PolicyHash::Kind::Script, "'sha256-sc='"};
  // A directive that doesn't exist is appended with `'self'` first; an existing one keeps its
  // sources and gets `'self'` only if it lacks it. Nonces precede hashes. In the last case the
  // script placeholders are served before the style one: they take 42 and 43, the style takes 44,
  // and the page text reads 42, 44, 43 from left to right.
  const std::vector<Case> cases = {
      {"nothing to add leaves the policy as it is",
       "default-src 'self'; style-src 'unsafe-inline'",
       "x",
       {},
       "default-src 'self'; style-src 'unsafe-inline'",
       "x"},
      {"script nonce and hash: nonces before hashes",
       "default-src 'self'",
       "<script nonce=\"" + S + "\">",
       {script},
       "default-src 'self'; script-src 'self' 'nonce-42' 'sha256-sc='",
       "<script nonce=\"42\">"},
      {"existing script-src keeps its sources and gets no second 'self'",
       "script-src 'self' https://cdn.example",
       "",
       {script},
       "script-src 'self' https://cdn.example 'sha256-sc='",
       ""},
      {"'self' is added when missing",
       "script-src https://cdn.example",
       "",
       {script},
       "script-src https://cdn.example 'self' 'sha256-sc='",
       ""},
      {"a style hash goes to style-src only",
       "style-src 'unsafe-inline'",
       "",
       {style},
       "style-src 'unsafe-inline' 'self' 'sha256-st='",
       ""},
      {"each placeholder gets its own nonce",
       "default-src 'self'",
       S + "|" + T + "|" + S,
       {},
       "default-src 'self'; script-src 'self' 'nonce-42' 'nonce-43'; "
       "style-src 'self' 'nonce-44'",
       "42|44|43"},
  };
  for (const auto& c : cases) {
    // Each case starts again at nonce 42, so cases can be added or reordered without changing the
    // others.
    counter = 41;
    const auto page = mc::complete_policy(c.policy, c.page, c.hashes, nonce);
    EXPECT_EQ(page.header, c.header) << c.name;
    EXPECT_EQ(page.page_text, c.page_after) << c.name;
  }
}

TEST(ContentSecurityPolicy, SystemNoncesAreFresh) {
  const std::string S = std::string(mc::kScriptNoncePlaceholder);
  // The page consists of the placeholder alone, so the completed page text is the nonce itself and
  // can be looked up in the header directly.
  const auto a = mc::complete_policy("default-src 'self'", S, {});
  const auto b = mc::complete_policy("default-src 'self'", S, {});
  EXPECT_NE(a.page_text, S);
  EXPECT_NE(a.page_text, b.page_text);
  EXPECT_NE(a.header.find("'nonce-" + a.page_text + "'"), std::string::npos);
}
