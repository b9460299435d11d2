/*
 * Checks which commands the page may invoke, from which window and page, and which addresses its
 * HTTP commands may reach. The golden key list is written out separately and compared with the
 * permission table as a set, so widening or narrowing the table fails until the list is changed
 * too. The authority built from that table is then asked about each key from the main window, from
 * other windows and from a remote page. An admission can carry a URL scope, and the scope test
 * takes it from there and runs single addresses through it. Window patterns and the recognition of
 * local pages are tested by themselves.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "permissions.h"

namespace mc = merivane::config;

namespace {

// The complete set of keys the page may invoke, written out independently of the table.
std::set<std::string> golden_keys() {
  const std::vector<std::pair<std::string, std::vector<std::string>>> modules = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
        "supports_multiple_windows", "version", "shell_version"}},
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
  std::set<std::string> keys;
  for (const auto& [module, commands] : modules) {
    // Joins module and command into the form the authority is asked with, such as
    // `plugin:window|close`.
    for (const auto& c : commands) keys.insert("plugin:" + module + "|" + c);
  }
  return keys;
}

// Reduces the answer to yes or no: anything other than an admission counts as no. Callers that
// need the scope or the error text call `check` themselves.
bool admitted(const mc::PermissionAuthority& a, const std::string& key, const char* window,
              bool local) {
  return std::holds_alternative<mc::Admitted>(a.check(key, {window, window, local}));
}

}  // namespace

TEST(PagePermissions, AuthorityTable) {
  const auto& perms = mc::page_permissions();
  const auto authority = mc::create_permission_authority(perms);
  const auto keys = golden_keys();
  // A name entered twice would vanish in the set without a trace; the count makes that visible.
  ASSERT_EQ(keys.size(), 124u);

  std::set<std::string> table_keys;
  for (const auto& [key, grants] : perms.allowed) table_keys.insert(key);
  EXPECT_EQ(table_keys, keys);
  EXPECT_TRUE(perms.denied.empty());
  EXPECT_TRUE(perms.global_scopes.empty());
  EXPECT_FALSE(perms.checks_own_commands);
  EXPECT_EQ(perms.command_scopes.size(), 5u);
  // One key can hold several grants, so the table maps a key to a list and its number of keys is
  // not its number of grants.
  EXPECT_EQ(perms.allowed.at("plugin:window|is_fullscreen").size(), 2u);

  for (const auto& key : keys) {
    const auto from_main = authority.check(key, {"main", "main", true});
    ASSERT_TRUE(std::holds_alternative<mc::Admitted>(from_main)) << key;
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    const bool http = key.rfind("plugin:http|", 0) == 0;
    // Works in both directions: an HTTP command without a scope would have no URL limit to check
    // against, and a scope on another command would be unexpected. The five HTTP commands account
    // for the five command scopes counted above.
    EXPECT_EQ(std::get<mc::Admitted>(from_main).scope != nullptr, http) << key;
    EXPECT_FALSE(admitted(authority, key, "other", true)) << key << " from another window";
    // `main2` begins with the permitted label, so this fails if labels are ever compared by
    // prefix.
    EXPECT_FALSE(admitted(authority, key, "main2", true)) << key << " from main2";
    EXPECT_FALSE(admitted(authority, key, "main", false)) << key << " from a remote page";
  }

  // Covers commands missing from a known module, modules that are not in the table, and near
  // misses of a valid key: a capital letter and a trailing space. Keys must match exactly.
  for (const char* key : {"plugin:window|set_focus", "plugin:global-shortcut|register",
                          "plugin:global-shortcut|unregister_all", "plugin:fs|read_file",
                          "plugin:fs|mkdir", "plugin:opener|open_url", "plugin:window|hide",
                          "plugin:Window|close", "plugin:window|close "}) {
    const auto r = authority.check(key, {"main", "main", true});
    ASSERT_TRUE(std::holds_alternative<mc::Refused>(r)) << key;
    // The refusal has to name the key, so that the page's error tells which command was turned
    // down.
    EXPECT_NE(std::get<mc::Refused>(r).error.find(key), std::string::npos) << key;
  }

  EXPECT_TRUE(mc::is_plugin_command_key("plugin:window|close"));
  // The application's own commands have no plug-in prefix. `plugin:window` has the prefix but no
  // bar and command, and so is not a plug-in command key either.
  for (const char* own : {"pin_to_desktop", "set_close_to_quit", "set_quick_add_hotkey",
                          "ip_locate_direct", "update_widget", "sync_reminders", "plugin:window"}) {
    EXPECT_FALSE(mc::is_plugin_command_key(own)) << own;
  }
}

TEST(PagePermissions, LocalPageIsOurOwnOrigin) {
  for (const char* uri : {"merivane://localhost/", "merivane://localhost/index.html",
                          "merivane://localhost", "merivane://localhost/stats?x#y"}) {
    EXPECT_TRUE(mc::is_local_page_uri(uri)) << uri;
  }
  for (const char* uri : {"https://localhost/", "merivane://localhost.evil.com/",
                          "merivane://localhostx/", "http://127.0.0.1:8787/", "about:blank", ""}) {
    EXPECT_FALSE(mc::is_local_page_uri(uri)) << uri;
  }
}

TEST(PagePermissions, HttpUrlScope) {
  const auto perms = mc::build_page_permissions("https://sync.example.com");
  const auto authority = mc::create_permission_authority(perms);
  const auto admitted = authority.check("plugin:http|fetch", {"main", "main", true});
  // Throws when the answer is a refusal, which fails the test before the pointer is used.
  const auto* scope = std::get<mc::Admitted>(admitted).scope;
  ASSERT_NE(scope, nullptr);
  ASSERT_EQ(scope->allow.size(), 5u);
  EXPECT_TRUE(scope->deny.empty());

  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://sync.example.com/api/v1/sync/push?x=1#y", true},
      {"https://sync.example.com", true},
      {"https://SYNC.example.com/api/v1", true},
      {"https://sync.example.com:443/api/v1", true},
      {"https://sync.example.com:8443/api/v1", false},
      {"http://sync.example.com/api/v1", false},
      {"https://other.example.com/", false},
      {"https://sync.example.com.evil.com/", false},
      {"https://sync.example.com@evil.com/", false},
      {"http://localhost/", true},
      {"http://localhost:8080/x", true},
      {"http://127.0.0.1/", true},
      {"http://127.0.0.1:5/", true},
      {"http://127.0.0.1:8787/api/v1/auth/login", true},
      {"http://127.0.0.1:65535/", true},
      {"https://localhost/", false},
      {"https://127.0.0.1/", false},
      {"http://[::1]:8080/", false},
      {"http://[::1]/", false},
      {"http://127.0.0.2/", false},
      {"http://127.0.0.1.evil.com/", false},
      {"http://127.0.0.1:80@evil.com/", false},
      {"ftp://127.0.0.1/", false},
      {"file:///etc/passwd", false},
      {"not a url", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(mc::url_in_scope(*scope, c.url), c.allowed) << c.url;

  // The compiled-in sync server origin is always reachable.
  const auto& built_in = mc::page_permissions().command_scopes.begin()->second;
  // Builds the address from the table's own first allow entry, so the check holds for whatever
  // origin is configured. It depends on the sync server standing first in that list.
  EXPECT_TRUE(mc::url_in_scope(
      built_in, mc::page_permissions().command_scopes.begin()->second.allow.front().url +
                    "/api/v1/sync/pull"));
}

TEST(PagePermissions, WindowPatterns) {
  struct Case {
    const char* glob;
    const char* label;
    bool match;
  };
  // A pattern must cover the whole label and case counts: `main` does not match `main2`. A star
  // stands for any run of characters, even an empty one, and a question mark for one character.
  const Case cases[] = {{"main", "main", true},   {"main", "Main", false}, {"main", "main2", false},
                        {"main*", "main2", true}, {"m?in", "main", true},  {"*", "", true}};
  for (const auto& c : cases) {
    auto p = mc::parse_window_pattern(c.glob);
    ASSERT_TRUE(std::holds_alternative<mc::WindowPattern>(p));
    EXPECT_EQ(std::get<mc::WindowPattern>(p).matches(c.label), c.match) << c.glob << c.label;
  }
  // An empty pattern is not accepted as one that matches nothing; parsing returns the string
  // alternative instead.
  EXPECT_TRUE(std::holds_alternative<std::string>(mc::parse_window_pattern("")));
}
