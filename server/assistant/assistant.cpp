/*
 * Turns typed text into task proposals: the text is decoded to code points and cut into clauses,
 * and each clause passes through tag removal, an urgency check and parse_smart_date_time before it
 * becomes a JSON object. Tags come out first, so a date word inside a #word is not taken for the
 * deadline. The caller passes in the day that relative dates count from, and nothing is kept
 * between calls.
 */
#include "assistant/assistant.h"

#include <ctime>
#include <vector>

namespace merivane::server {
namespace {

using U = std::u32string;

// Two breaks in a row, or one at the end, produce empty clauses, which parse_tasks drops.
std::vector<U> clauses(const U& text) {
  static const U kBreaks = U"\n\r，,；;。";
  std::vector<U> out;
  U cur;
  for (char32_t c : text) {
    if (kBreaks.find(c) != U::npos) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

U trimmed(const U& s) {
  size_t b = 0, e = s.size();
  while (b < e && is_white_space(s[b])) ++b;
  while (e > b && is_white_space(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Takes #word tokens (the word runs to white space or the next #) out of the clause.
U take_tags(const U& clause, json& tags) {
  U rest;
  for (size_t i = 0; i < clause.size();) {
    char32_t c = clause[i];
    if (c == U'#' || c == U'＃') {
      size_t j = i + 1;
      while (j < clause.size() && !is_white_space(clause[j]) && clause[j] != U'#' &&
             clause[j] != U'＃')
        ++j;
      // A # with no word after it is not a tag and stays in the content.
      if (j > i + 1) {
        std::string tag = u32_to_utf8(clause.substr(i + 1, j - i - 1));
        bool dup = false;
        for (const auto& t : tags) dup = dup || t == tag;
        if (!dup) tags.push_back(tag);
        // The space keeps the words on either side of the tag from running together.
        rest += U' ';
        i = j;
        continue;
      }
    }
    rest += c;
    ++i;
  }
  return rest;
}

// "周五之前交报告": the deadline word left in front of the content says nothing more.
U without_deadline_word(const U& s) {
  for (const U& w : {U(U"之前"), U(U"以前")}) {
    if (s.compare(0, w.size(), w) == 0) return trimmed(s.substr(w.size()));
  }
  return s;
}

}  // namespace

Ymd local_today() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return Ymd{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

json parse_tasks(const std::string& text, Ymd today) {
  json tasks = json::array();
  for (const U& raw : clauses(utf8_to_u32(text))) {
    U clause = trimmed(raw);
    if (clause.empty()) continue;
    json tags = json::array();
    U body = trimmed(take_tags(clause, tags));
    bool urgent = body.find(U"紧急") != U::npos || body.find(U"重要") != U::npos ||
                  body.find(U'！') != U::npos;
    SmartParseResult found = parse_smart_date_time(u32_to_utf8(body), today);
    U content = utf8_to_u32(found.remainder);
    if (found.date) content = without_deadline_word(content);
    // A clause that is only a date, such as 明天, keeps that phrase as its content.
    if (content.empty()) content = body;
    // Still empty here means the clause held nothing but tags, so it gives no task.
    if (content.empty()) continue;
    json t = json::object();
    t["content"] = u32_to_utf8(content);
    t["date"] = found.date.value_or(format_ymd(today));
    t["time"] = found.time.value_or("");
    t["priority"] = urgent ? "high" : "";
    t["tags"] = std::move(tags);
    tasks.push_back(std::move(t));
  }
  return tasks;
}

}  // namespace merivane::server
