// Search over the caller's visible, live tasks, reminders and countdown days. The typed text is
// only ever a bound value, with LIKE's wildcards escaped, so "%" and "_" match themselves.
#include <string>

#include "app.h"
#include "sync/access.h"
#include "util/text.h"

namespace merivane::server {
namespace {

constexpr size_t kMaxQuery = 100;

// The first `n` code points of valid UTF-8 text.
std::string first_code_points(const std::string& s, size_t n) {
  size_t i = 0, count = 0;
  while (i < s.size() && count < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
    i += len;
    ++count;
  }
  return s.substr(0, std::min(i, s.size()));
}

std::string like_pattern(const std::string& q) {
  std::string p = "%";
  for (char c : q) {
    if (c == '%' || c == '_' || c == '\\') p += '\\';
    p += c;
  }
  return p + "%";
}

// Stored records are JSON text the server wrote itself, where only '"', '\\' and control
// characters are escaped. A query free of them appears in a field's text only if it appears in
// the raw row, so the raw text can rule a row out before its JSON is parsed (the same LIKE,
// so the same case rules); for any other query the prefilter lets every row through.
std::string prefilter_pattern(const std::string& q, const std::string& pattern) {
  for (unsigned char c : q)
    if (c == '"' || c == '\\' || c < 0x20) return "%";
  return pattern;
}

// The ids of the matches, newest first, ties by id, at most ?3: what the database sorts is
// their ids and times alone, never their text. The caller's own rows are read through the
// (owner, kind, updated_at) index so the scan covers only their rows and stops at the limit;
// rows of shared workspaces they own or joined, written by others, come through the
// workspace index.
std::string kind_sql(const char* kind, const char* match) {
  // Appended piece by piece: GCC 12 reports a chain of + on temporaries as out of bounds.
  std::string arm = "SELECT r.updated_at, r.id FROM records r WHERE r.deleted = 0 AND ";
  arm.append(kVisibleToUser).append(" AND r.json LIKE ?4 ESCAPE '\\' AND (").append(match);
  arm.append(") AND ");
  const std::string order = " ORDER BY r.updated_at DESC, r.id LIMIT ?3";
  std::string sql = "SELECT id FROM (SELECT * FROM (";
  sql.append(arm).append("r.owner_id = ?1 AND r.kind = '").append(kind).append("'").append(order);
  sql.append(") UNION ALL SELECT * FROM (").append(arm).append("+r.kind = '").append(kind);
  sql.append("' AND ").append(kSharedWithUser);
  sql.append(order).append(")) ORDER BY updated_at DESC, id LIMIT ?3");
  return sql;
}

// A match listed by kind_sql, unless deleted or out of sight since.
std::string found_sql(const char* kind) {
  std::string sql = "SELECT r.json FROM records r WHERE r.kind = '";
  sql.append(kind).append("' AND r.id = ?10 AND r.deleted = 0 AND ").append(kVisibleToUser);
  return sql;
}

const std::string& tasks_sql() {
  static const std::string sql = kind_sql(
      "task",
      "json_extract(r.json, '$.content') LIKE ?2 ESCAPE '\\' OR EXISTS (SELECT 1 FROM "
      "json_each(r.json, '$.tags') t WHERE t.type = 'text' AND t.value LIKE ?2 ESCAPE '\\')");
  return sql;
}
const std::string& reminders_sql() {
  static const std::string sql =
      kind_sql("reminder", "json_extract(r.json, '$.content') LIKE ?2 ESCAPE '\\'");
  return sql;
}
const std::string& anniversaries_sql() {
  static const std::string sql =
      kind_sql("anniversary", "json_extract(r.json, '$.title') LIKE ?2 ESCAPE '\\'");
  return sql;
}

}  // namespace

void register_search_routes(Api& api, App& app) {
  api.route(Method::Get, "/search", Access::Bearer, [&app](Call& call) {
    std::string q = trim(call.query("q").value_or(""));
    // A NUL would end the LIKE pattern there, and an empty pattern matches every record.
    if (q.empty() || q.find('\0') != std::string::npos) throw bad_request("请输入搜索内容");
    if (!valid_utf8(q)) throw bad_request("搜索内容包含无效字符");
    q = first_code_points(q, kMaxQuery);
    int64_t limit = 50;
    if (std::optional<std::string> given = call.query("limit")) {
      try {
        limit = std::stoll(*given);
      } catch (...) {
        throw bad_request("limit 必须是数字");
      }
    }
    limit = std::clamp<int64_t>(limit, 1, 100);
    std::string pattern = like_pattern(q);
    std::string prefilter = prefilter_pattern(q, pattern);

    // Up to 100 records of up to 256 KiB in each of three lists: listed, then written as they
    // are read.
    auto list = [&](const char* open, const char* kind, const std::string& sql) {
      RowsSection s;
      s.open = open;
      s.sql = sql;
      s.row_sql = found_sql(kind);
      s.bind = [user = call.session().user_id, pattern, limit, prefilter](Query& q) {
        q.bind(1, user).bind(2, pattern).bind(3, limit).bind(4, prefilter);
      };
      s.row = [](Query& q, std::string& out) {
        out += q.text_view(0);
        return true;
      };
      s.separator = ",";
      s.close = "]";
      return s;
    };
    std::vector<RowsSection> lists;
    lists.push_back(list("\"tasks\":[", "task", tasks_sql()));
    lists.push_back(list(",\"reminders\":[", "reminder", reminders_sql()));
    lists.push_back(list(",\"anniversaries\":[", "anniversary", anniversaries_sql()));
    return stored_reply(read_rows(app.store, call.memory(), "{", std::move(lists), "}"));
  });
}

}  // namespace merivane::server
