// The page's command permissions: which plug-in commands the page may invoke, from which window
// and page, and the URL scope of the HTTP plug-in. Resolved at build time into plain data.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace merivane::config {

// A window-label glob: '*' matches any run of characters, '?' one character.
class WindowPattern {
 public:
  explicit WindowPattern(std::string glob) : glob_(std::move(glob)) {}
  bool matches(std::string_view label) const;
  const std::string& text() const { return glob_; }

 private:
  std::string glob_;
};

// Gives the pattern, or an error text for a pattern that cannot be used.
std::variant<WindowPattern, std::string> parse_window_pattern(std::string_view text);

struct UrlScopeEntry {
  std::string url;  // a URL pattern: scheme://host[:port|:*][/path]
};

struct CommandScope {
  std::vector<UrlScopeEntry> allow;
  std::vector<UrlScopeEntry> deny;
};

struct CommandGrant {
  bool local_only = true;               // only pages served from our own assets
  std::vector<WindowPattern> windows;   // window-label patterns
  std::vector<WindowPattern> webviews;  // web-view label patterns
  std::optional<std::uint64_t> scope;   // index into command_scopes
};

struct PagePermissions {
  std::map<std::string, std::vector<CommandGrant>> allowed;
  std::map<std::string, std::vector<CommandGrant>> denied;
  std::map<std::uint64_t, CommandScope> command_scopes;
  std::map<std::string, CommandScope> global_scopes;
  bool checks_own_commands = false;
};

// The origin from which the page is served; stored page data is bound to it.
inline constexpr std::string_view kLocalPageOrigin = "merivane://localhost";

// True when `uri` is a page of our own assets (merivane://localhost/...).
bool is_local_page_uri(std::string_view uri);

// Commands that look like "plugin:<module>|<command>" pass the permission check.
bool is_plugin_command_key(std::string_view command);

// Resolves the page's permissions with `sync_server_origin` as the first HTTP scope entry.
PagePermissions build_page_permissions(std::string_view sync_server_origin);

// The permissions with the sync server origin compiled in from config/hosts.env.
const PagePermissions& page_permissions();

// The five entries every HTTP command scope allows.
std::vector<UrlScopeEntry> http_url_scope(std::string_view sync_server_origin);

// True when `url` matches one allowed entry and no denied one.
bool url_in_scope(const CommandScope& scope, std::string_view url);

struct InvocationSource {
  std::string_view window_label;
  std::string_view webview_label;
  bool local_page = false;
};

struct Admitted {
  const CommandScope* scope = nullptr;  // set when the admitting grant carries a scope
};
struct Refused {
  std::string error;
};

class PermissionAuthority {
 public:
  explicit PermissionAuthority(const PagePermissions& perms) : perms_(perms) {}
  std::variant<Admitted, Refused> check(std::string_view key, const InvocationSource& from) const;

 private:
  const PagePermissions& perms_;
};

PermissionAuthority create_permission_authority(const PagePermissions& perms);

}  // namespace merivane::config
