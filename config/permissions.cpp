/*
 * Decides which plug-in commands the page may invoke and which URLs its HTTP commands may reach.
 * build_page_permissions expands the granted module lists into "plugin:<module>|<command>" keys,
 * each with its grants. PermissionAuthority::check looks a key up, takes the first grant that fits
 * the calling page and window, and returns that grant's URL scope if it has one. url_in_scope then
 * judges a URL against such a scope, with libcurl parsing the URL and parse_pattern the entries.
 * Scopes are returned as pointers into the permissions object, so that object has to outlive both
 * the authority and its answers.
 */
#include "permissions.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <memory>

#include "csp.h"

namespace merivane::config {
namespace {

struct ModuleCommands {
  std::string_view module;
  std::vector<std::string_view> commands;
};

// What the page's single capability resolves to: the default sets of the core modules, the
// title-bar window commands, the dialog, HTTP and notification defaults, and fs write only.
const std::vector<ModuleCommands>& granted_commands() {
  // Built once, on the first call. A command missing here gets no key in the permissions, so check
  // refuses it.
  static const std::vector<ModuleCommands> table = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
        "shell_version", "supports_multiple_windows", "version"}},
      {"dialog", {"message", "open", "save"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"fs", {"open", "write", "write_file"}},
      {"http", {"fetch", "fetch_cancel", "fetch_cancel_body", "fetch_read_body", "fetch_send"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"notification",
       {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
        "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
        "register_action_types", "register_listener", "remove_active", "request_permission",
        "show"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
        "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
        "set_title", "set_tooltip", "set_visible"}},
      {"webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name",
        "available_monitors",
        "close",
        "current_monitor",
        "cursor_position",
        "get_all_windows",
        "inner_position",
        "inner_size",
        "internal_toggle_maximize",
        "is_always_on_top",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "minimize",
        "monitor_from_point",
        "outer_position",
        "outer_size",
        "primary_monitor",
        "scale_factor",
        "scene_identifier",
        "set_fullscreen",
        "start_dragging",
        "theme",
        "title",
        "toggle_maximize"}},
  };
  return table;
}

// Walks both texts once and remembers only the latest star as the place to return to. With "ma*n"
// and "maiden", the star first takes nothing, then grows over "i", "d" and "e" until "n" fits.
bool glob_match(std::string_view pat, std::string_view s) {
  std::size_t p = 0, i = 0, star = std::string_view::npos, mark = 0;
  while (i < s.size()) {
    if (p < pat.size() && (pat[p] == '?' || pat[p] == s[i])) {
      ++p, ++i;
    } else if (p < pat.size() && pat[p] == '*') {
      star = p++;
      mark = i;
    } else if (star != std::string_view::npos) {
      // Mismatch after a star: the star takes one more character and matching restarts just behind
      // it.
      p = star + 1;
      i = ++mark;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  // Pattern characters left over mean the text ended too early: "main" against "mai" fails here.
  return p == pat.size();
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

struct ParsedUrl {
  std::string scheme, host, path;
  long port = -1;  // the explicit or default port
};

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// libcurl allocates the part, so it is copied and then released with curl_free. A part the URL
// lacks gives nullopt.
std::optional<std::string> url_part(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* out = nullptr;
  if (curl_url_get(u, part, &out, flags) != CURLUE_OK || out == nullptr) return std::nullopt;
  std::string s(out);
  curl_free(out);
  return s;
}

// Parses with the same parser that will send the request, so that what is checked is what is
// contacted.
std::optional<ParsedUrl> parse_url(std::string_view url) {
  UrlHandle u(curl_url(), &curl_url_cleanup);
  if (!u) return std::nullopt;
  const std::string text(url);
  // With no flags set, libcurl refuses a text without a scheme instead of guessing one, so a
  // relative URL gives nullopt.
  if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto scheme = url_part(u.get(), CURLUPART_SCHEME);
  auto host = url_part(u.get(), CURLUPART_HOST);
  auto port = url_part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  auto path = url_part(u.get(), CURLUPART_PATH);
  if (!scheme || !host || !port) return std::nullopt;
  ParsedUrl p{lower(*scheme), lower(*host), path.value_or("/")};
  try {
    p.port = std::stol(*port);
  } catch (...) {
    return std::nullopt;
  }
  return p;
}

struct ScopePattern {
  std::string scheme, host, path;
  std::optional<long> port;  // empty: the scheme's default port
  // Set by ":*"; `port` then stays empty and is not compared.
  bool any_port = false;
};

// The -1 equals no port that parse_url returns, so a pattern of another scheme needs an explicit
// port or ":*" to match.
long default_port(std::string_view scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return -1;
}

std::optional<ScopePattern> parse_pattern(std::string_view text) {
  const auto sep = text.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  ScopePattern p;
  p.scheme = lower(text.substr(0, sep));
  std::string_view rest = text.substr(sep + 3);
  const auto slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  if (slash != std::string_view::npos) p.path = std::string(rest.substr(slash));
  std::string_view host = authority;
  const auto colon = authority.rfind(':');
  // The colons inside an IPv6 literal are not port separators. In "[::1]" the last colon stands
  // before the bracket and is ignored; in "[::1]:8080" it stands after it and starts the port.
  const bool bracketed = !authority.empty() && authority.front() == '[';
  if (colon != std::string_view::npos && (!bracketed || colon > authority.find(']'))) {
    host = authority.substr(0, colon);
    const std::string_view port = authority.substr(colon + 1);
    if (port == "*") {
      p.any_port = true;
    } else {
      try {
        p.port = std::stol(std::string(port));
      } catch (...) {
        // stol throws on an empty port, on text that does not start with a number and on overflow;
        // the entry is then unusable.
        return std::nullopt;
      }
    }
  }
  p.host = lower(host);
  if (p.scheme.empty() || p.host.empty()) return std::nullopt;
  return p;
}

bool pattern_matches(const ScopePattern& pat, const ParsedUrl& url) {
  if (pat.scheme != url.scheme || pat.host != url.host) return false;
  if (!pat.any_port && url.port != pat.port.value_or(default_port(pat.scheme))) return false;
  // An entry without a path admits every path, query and fragment of its origin.
  if (!pat.path.empty() && pat.path != "/" && url.path.rfind(pat.path, 0) != 0) return false;
  return true;
}

// Entries are parsed anew on each call. One that does not parse is passed over, and an empty list
// matches nothing.
bool any_matches(const std::vector<UrlScopeEntry>& entries, const ParsedUrl& url) {
  return std::any_of(entries.begin(), entries.end(), [&](const UrlScopeEntry& e) {
    auto pat = parse_pattern(e.url);
    return pat && pattern_matches(*pat, url);
  });
}

// std::get cannot throw here, since parse_window_pattern refuses nothing but empty text.
// local_only keeps its default of true and webviews stays empty, so the grant depends on a local
// page and the window label.
CommandGrant main_window_grant(std::optional<std::uint64_t> scope = std::nullopt) {
  auto pattern = parse_window_pattern("main");
  CommandGrant g;
  g.windows.push_back(std::get<WindowPattern>(pattern));
  g.scope = scope;
  return g;
}

}  // namespace

bool WindowPattern::matches(std::string_view label) const { return glob_match(glob_, label); }

std::variant<WindowPattern, std::string> parse_window_pattern(std::string_view text) {
  if (text.empty()) return std::string("窗口匹配模式为空");
  return WindowPattern(std::string(text));
}

bool is_local_page_uri(std::string_view uri) {
  if (uri.rfind(kLocalPageOrigin, 0) != 0) return false;
  const std::string_view rest = uri.substr(kLocalPageOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

// Tests the shape alone, without consulting the permissions: "plugin:fs|open" passes and
// "plugin:fs" does not.
bool is_plugin_command_key(std::string_view command) {
  constexpr std::string_view prefix = "plugin:";
  if (command.rfind(prefix, 0) != 0) return false;
  return command.find('|', prefix.size()) != std::string_view::npos;
}

// origin_of drops any path, so the first entry covers the whole sync server origin. The loopback
// entries are plain http; an https loopback URL does not match them.
std::vector<UrlScopeEntry> http_url_scope(std::string_view sync_server_origin) {
  return {{origin_of(sync_server_origin)},
          {"http://localhost"},
          {"http://localhost:*"},
          {"http://127.0.0.1"},
          {"http://127.0.0.1:*"}};
}

PagePermissions build_page_permissions(std::string_view sync_server_origin) {
  PagePermissions perms;
  std::uint64_t next_scope = 0;
  for (const auto& module : granted_commands()) {
    for (auto command : module.commands) {
      std::string key = "plugin:" + std::string(module.module) + "|" + std::string(command);
      auto& grants = perms.allowed[key];
      if (module.module == "http") {
        // Each HTTP command gets a scope of its own, numbered from 0 in table order: fetch has 0
        // and fetch_send 4. Their contents are equal.
        const std::uint64_t id = next_scope++;
        perms.command_scopes[id] = CommandScope{http_url_scope(sync_server_origin), {}};
        grants.push_back(main_window_grant(id));
      } else {
        grants.push_back(main_window_grant());
      }
      // Granted both by the window module's defaults and by the title bar's own permission.
      if (key == "plugin:window|is_fullscreen") grants.push_back(main_window_grant());
    }
  }
  return perms;
}

const PagePermissions& page_permissions() {
  // Initialised on first use and kept until the program exits, so references and scope pointers
  // into it stay valid until then.
  static const PagePermissions perms = build_page_permissions(service_origins().sync_server);
  return perms;
}

bool url_in_scope(const CommandScope& scope, std::string_view url) {
  auto parsed = parse_url(url);
  if (!parsed) return false;
  // libcurl also parses other schemes; they stop here, even if an entry names one.
  if (parsed->scheme != "http" && parsed->scheme != "https") return false;
  // A denied match outweighs any allowed one.
  return any_matches(scope.allow, *parsed) && !any_matches(scope.deny, *parsed);
}

std::variant<Admitted, Refused> PermissionAuthority::check(std::string_view key,
                                                           const InvocationSource& from) const {
  const std::string k(key);
  // Denial comes first and goes by the key alone; the grants stored under it are not examined.
  if (perms_.denied.count(k)) return Refused{"命令被禁止调用：" + k};
  const auto it = perms_.allowed.find(k);
  if (it == perms_.allowed.end()) return Refused{"命令未获许可：" + k};
  for (const auto& grant : it->second) {
    if (grant.local_only && !from.local_page) continue;
    const bool window_ok =
        std::any_of(grant.windows.begin(), grant.windows.end(),
                    [&](const WindowPattern& p) { return p.matches(from.window_label); });
    const bool webview_ok =
        std::any_of(grant.webviews.begin(), grant.webviews.end(),
                    [&](const WindowPattern& p) { return p.matches(from.webview_label); });
    // Either label is enough. A grant with both pattern lists empty therefore admits nobody.
    if (!window_ok && !webview_ok) continue;
    Admitted admitted;
    if (grant.scope) {
      const auto s = perms_.command_scopes.find(*grant.scope);
      // Points into perms_ rather than copying, so the answer must not outlive the permissions.
      if (s != perms_.command_scopes.end()) admitted.scope = &s->second;
    }
    // The first fitting grant decides; scopes of later grants are not merged in.
    return admitted;
  }
  // Reached when the command is known but every grant failed on the page's origin or on the
  // labels.
  return Refused{"命令仅允许主窗口中的本应用页面调用：" + k};
}

// The authority keeps a reference to `perms`, so passing a temporary would leave it dangling.
PermissionAuthority create_permission_authority(const PagePermissions& perms) {
  return PermissionAuthority(perms);
}

}  // namespace merivane::config
