// Takes one date phrase and one time phrase out of plain Chinese text such as 明天下午3点开会,
// relative to a given day. Same rules as the page's quick entry, so the assistant and the page
// read a text alike.
#pragma once

#include <optional>
#include <string>

namespace merivane::server {

struct Ymd {
  int y = 1970, m = 1, d = 1;
  bool operator==(const Ymd&) const = default;
};

struct SmartParseResult {
  std::optional<std::string> date;  // YYYY-MM-DD
  std::optional<std::string> time;  // HH:MM
  std::string remainder;            // the text without the phrases, white space collapsed
  std::string label;                // 3月15日, 15:00, both, or ""
};

// ASCII digits, or Chinese numerals up to 99 (十五, 二十三, 两, 二五).
std::optional<long long> parse_chinese_number(const std::u32string& text);
// `today` is the local date of "now" (the time of day plays no part).
SmartParseResult parse_smart_date_time(const std::string& text, Ymd today);

std::u32string utf8_to_u32(const std::string& s);
std::string u32_to_utf8(const std::u32string& s);
bool is_white_space(char32_t c);

// Calendar arithmetic on local dates.
Ymd add_days(Ymd day, int n);
int weekday_monday0(Ymd day);  // Monday 0 ... Sunday 6
std::string format_ymd(Ymd day);

}  // namespace merivane::server
