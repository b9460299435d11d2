/*
 * Finds a date phrase and a time phrase in Chinese text by hand-written scanning over code points.
 * parse_smart_date_time tries the date forms in a fixed order, cuts the first one that yields a
 * real day out of the text, and only then looks for a time in what is left. The forms report where
 * they matched apart from whether the value is valid, so an impossible date stays in the text.
 * Relative dates go through a day number counted from 1970-01-01, which also settles month ends
 * and leap years.
 */
#include "assistant/smart_parse.h"

#include <array>
#include <functional>
#include <vector>

namespace merivane::server {
namespace {

using U = std::u32string;

// Only ASCII digits count; a full-width ３ is not matched by any form.
bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Gives -1 for anything that is not a single numeral. 十 is among these, because it multiplies what
// stands before it, and parse_chinese_number handles it apart.
int digit_char_value(char32_t c) {
  switch (c) {
    case U'零':
      return 0;
    case U'一':
      return 1;
    case U'二':
    case U'两':
      return 2;
    case U'三':
      return 3;
    case U'四':
      return 4;
    case U'五':
      return 5;
    case U'六':
      return 6;
    case U'七':
      return 7;
    case U'八':
      return 8;
    case U'九':
      return 9;
    default:
      return -1;
  }
}

// The numerals the day and hour counts accept: 一二两三四五六七八九十.
bool is_numeral(char32_t c) { return c == U'十' || (c != U'零' && digit_char_value(c) >= 1); }

// Days since 1970-01-01 in the Gregorian calendar. Years are made to begin in March, which puts
// the leap day at the very end and lets one formula give the start of each month. For 1970-01-01
// the year becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is
// 0.
int64_t days_from_civil(int y, int m, int d) {
  // January and February belong to the March-based year that began the year before.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first to make this round down
  // and keep yoe within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 is the number of days in 400 years, and 719468 the number from 0000-03-01 to
  // 1970-01-01.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of days_from_civil; the two must keep the same March-based year and the same offset.
Ymd civil_from_days(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days passed so far, so that a plain division by 365 gives the year within
  // the era.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // January and February go back to the calendar year that follows the March-based one.
  return Ymd{static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

// A day is real if it survives the trip to a day number and back. 2025-02-30 comes back as
// 2025-03-02, differs from what went in, and is refused.
std::optional<Ymd> real_date(long long y, long long m, long long d) {
  if (m < 1 || m > 12 || d < 1 || d > 31 || y < 0 || y > 9999) return std::nullopt;
  Ymd day{static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)};
  if (civil_from_days(days_from_civil(day.y, day.m, day.d)) != day) return std::nullopt;
  return day;
}

// Expects ASCII digits only. The value stops at 1,000,000,000, so a long run of digits cannot
// overflow.
long long number_of(const U& digits) {
  long long v = 0;
  for (char32_t c : digits) v = std::min<long long>(v * 10 + (c - U'0'), 1'000'000'000LL);
  return v;
}

// A run of `lo`..`hi` characters of one class at `i`, longest first (as a greedy regex tries).
std::vector<size_t> run_lengths(const U& t, size_t i, size_t lo, size_t hi,
                                const std::function<bool(char32_t)>& cls) {
  size_t n = 0;
  while (i + n < t.size() && n < hi && cls(t[i + n])) ++n;
  std::vector<size_t> out;
  // Shorter runs follow so that a caller can back off: two digits with lo = 1 give 2, then 1. The
  // k > 0 test keeps the unsigned counter from wrapping when lo is 0.
  for (size_t k = n; k >= lo && k > 0; --k) out.push_back(k);
  return out;
}

// i may equal t.size(), which gives false for a non-empty word, but must not go past it, because
// compare would throw.
bool has(const U& t, size_t i, const U& word) { return t.compare(i, word.size(), word) == 0; }

bool one_of(char32_t c, const U& set) { return set.find(c) != U::npos; }

// Position and length count code points of the very text the form was given, so a Hit must be cut
// from that text and no other.
struct Hit {
  size_t index = 0, length = 0;
};

// --- date forms: each looks only at its leftmost occurrence ---

// 2025年3月15日, 2025-03-15, 2025/3/15, 2026.1.1
std::optional<std::pair<Hit, std::optional<Ymd>>> full_date(const U& t, Ymd) {
  const U sep1 = U"年-/.", sep2 = U"月-/.";
  // Written as i + 4 <= size because size - 4 would wrap around for texts shorter than four.
  for (size_t i = 0; i + 4 <= t.size(); ++i) {
    bool four = true;
    for (size_t k = 0; k < 4; ++k) four = four && is_digit(t[i + k]);
    if (!four) continue;
    size_t p = i + 4;
    if (p >= t.size() || !one_of(t[p], sep1)) continue;
    for (size_t ml : run_lengths(t, p + 1, 1, 2, is_digit)) {
      size_t q = p + 1 + ml;
      if (q >= t.size() || !one_of(t[q], sep2)) continue;
      auto dls = run_lengths(t, q + 1, 1, 2, is_digit);
      if (dls.empty()) continue;
      size_t dl = dls.front();
      size_t end = q + 1 + dl;
      if (end < t.size() && (t[end] == U'日' || t[end] == U'号')) ++end;
      auto day = real_date(number_of(t.substr(i, 4)), number_of(t.substr(p + 1, ml)),
                           number_of(t.substr(q + 1, dl)));
      // An impossible date such as 2025-02-30 is returned as a match without a day. That ends this
      // form's search, and the caller moves on to the next form.
      return std::make_pair(Hit{i, end - i}, day);
    }
  }
  return std::nullopt;
}

// 3月15日, 3月15号: this year, even when the day has passed.
std::optional<std::pair<Hit, std::optional<Ymd>>> month_day(const U& t, Ymd today) {
  for (size_t i = 0; i < t.size(); ++i) {
    for (size_t ml : run_lengths(t, i, 1, 2, is_digit)) {
      size_t p = i + ml;
      if (p >= t.size() || t[p] != U'月') continue;
      for (size_t dl : run_lengths(t, p + 1, 1, 2, is_digit)) {
        size_t q = p + 1 + dl;
        if (q >= t.size() || (t[q] != U'日' && t[q] != U'号')) continue;
        auto day = real_date(today.y, number_of(t.substr(i, ml)), number_of(t.substr(p + 1, dl)));
        // 13月5日 ends here as a match without a day, so the scan does not go on to read 3月5日 out of
        // it.
        return std::make_pair(Hit{i, q + 1 - i}, day);
      }
    }
  }
  return std::nullopt;
}

// 3天后, 十天后
std::optional<std::pair<Hit, std::optional<Ymd>>> days_later(const U& t, Ymd today) {
  for (size_t i = 0; i < t.size(); ++i) {
    for (auto cls :
         {std::function<bool(char32_t)>(is_digit), std::function<bool(char32_t)>(is_numeral)}) {
      for (size_t n : run_lengths(t, i, 1, 3, cls)) {
        if (!has(t, i + n, U"天后")) continue;
        auto count = parse_chinese_number(t.substr(i, n));
        std::optional<Ymd> day;
        // A count outside 1 to 365, as in 0天后, leaves the day empty, and the phrase then stays in
        // the text.
        if (count && *count >= 1 && *count <= 365) day = add_days(today, static_cast<int>(*count));
        return std::make_pair(Hit{i, n + 2}, day);
      }
    }
  }
  return std::nullopt;
}

// 今天, 明天, 后天, 大后天 (the leftmost word; 大后天 wins over the 后天 inside it)
std::optional<std::pair<Hit, std::optional<Ymd>>> day_word(const U& t, Ymd today) {
  static const std::array<std::pair<U, int>, 4> kWords = {
      {{U"大后天", 3}, {U"今天", 0}, {U"明天", 1}, {U"后天", 2}}};
  for (size_t i = 0; i < t.size(); ++i) {
    for (const auto& [word, offset] : kWords) {
      if (has(t, i, word))
        return std::make_pair(Hit{i, word.size()}, std::optional<Ymd>(add_days(today, offset)));
    }
  }
  return std::nullopt;
}

// 周五, 星期一, 礼拜天, 下周三: a weekday earlier than today's means next week.
std::optional<std::pair<Hit, std::optional<Ymd>>> weekday(const U& t, Ymd today) {
  static const U kDays = U"一二三四五六日天";
  for (size_t i = 0; i < t.size(); ++i) {
    for (bool next : {true, false}) {
      size_t p = i;
      if (next) {
        if (t[p] != U'下') continue;
        ++p;
      }
      size_t w = 0;
      for (const U& word : {U(U"周"), U(U"星期"), U(U"礼拜")}) {
        if (has(t, p, word)) {
          w = word.size();
          break;
        }
      }
      if (!w || p + w >= t.size() || !one_of(t[p + w], kDays)) continue;
      // 日 and 天 stand at 6 and 7 in kDays; both mean Sunday, which is offset 6.
      int offset = std::min<int>(static_cast<int>(kDays.find(t[p + w])), 6);
      int today_offset = weekday_monday0(today);
      Ymd monday = add_days(today, -today_offset);
      // With today a Wednesday (2), 周五 (4) is this Friday, 周三 is today, 周一 (0) is the Monday to
      // come, and 下周五 is Friday of next week.
      int extra = next || offset < today_offset ? 7 : 0;
      return std::make_pair(Hit{i, p + w + 1 - i},
                            std::optional<Ymd>(add_days(monday, offset + extra)));
    }
  }
  return std::nullopt;
}

// 0315, 1030, 315: month and day, this year.
std::optional<std::pair<Hit, std::optional<Ymd>>> bare_digits(const U& t, Ymd today) {
  for (size_t i = 0; i < t.size(); ++i) {
    // Starts only at the first digit of a run, so the length below is that of the whole run.
    if (!is_digit(t[i]) || (i > 0 && is_digit(t[i - 1]))) continue;
    size_t n = 0;
    while (i + n < t.size() && is_digit(t[i + n])) ++n;
    // Longer runs are passed over whole: 20250315 is not cut down to four of its digits.
    if (n < 3 || n > 4) continue;
    // The last two digits are the day and what precedes them the month: 315 gives 3 and 15, 1030
    // gives 10 and 30.
    long long month = number_of(t.substr(i, n - 2));
    long long d = number_of(t.substr(i + n - 2, 2));
    return std::make_pair(Hit{i, n}, real_date(today.y, month, d));
  }
  return std::nullopt;
}

// --- time forms ---

std::string pad2(long long n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// 9:05, 19:30 (only the ASCII colon)
std::optional<std::pair<Hit, std::string>> clock_time(const U& t) {
  for (size_t i = 0; i < t.size(); ++i) {
    // An hour may not start inside a number; otherwise 24:10 would be read as 4:10.
    if (i > 0 && is_digit(t[i - 1])) continue;
    // Alternatives in order: [01][0-9], 2[0-3], [0-9].
    std::vector<size_t> hours;
    if (i + 1 < t.size() && (t[i] == U'0' || t[i] == U'1') && is_digit(t[i + 1]))
      hours.push_back(2);
    if (i + 1 < t.size() && t[i] == U'2' && t[i + 1] >= U'0' && t[i + 1] <= U'3')
      hours.push_back(2);
    if (is_digit(t[i])) hours.push_back(1);
    for (size_t hl : hours) {
      size_t p = i + hl;
      // The colon needs two more characters after it for the minutes.
      if (p + 2 >= t.size() || t[p] != U':') continue;
      if (!(t[p + 1] >= U'0' && t[p + 1] <= U'5') || !is_digit(t[p + 2])) continue;
      // A third digit after the colon, as in 12:345, means this is not a time.
      if (p + 3 < t.size() && is_digit(t[p + 3])) continue;
      std::string time = pad2(number_of(t.substr(i, hl))) + ":" + u32_to_utf8(t.substr(p + 1, 2));
      return std::make_pair(Hit{i, hl + 3}, time);
    }
  }
  return std::nullopt;
}

// 下午3点, 三点半, 上午10点15分, 晚上12点
std::optional<std::pair<Hit, std::optional<std::string>>> dian_time(const U& t) {
  // Longer period words first where two begin alike.
  static const std::array<U, 9> kPeriods = {U"凌晨", U"早上", U"上午", U"中午", U"下午",
                                            U"傍晚", U"晚上", U"早",   U"晚"};
  for (size_t i = 0; i < t.size(); ++i) {
    std::vector<std::pair<U, size_t>> starts;  // (period, where the hour begins)
    for (const U& p : kPeriods) {
      if (has(t, i, p)) starts.emplace_back(p, i + p.size());
    }
    // The empty period lets a bare 3点 match at this position.
    starts.emplace_back(U(), i);
    for (const auto& [period, h] : starts) {
      std::vector<size_t> hour_lengths;
      std::vector<bool> hour_digits;
      for (size_t n : run_lengths(t, h, 1, 2, is_digit)) {
        hour_lengths.push_back(n);
        hour_digits.push_back(true);
      }
      for (size_t n : run_lengths(t, h, 1, 3, is_numeral)) {
        hour_lengths.push_back(n);
        hour_digits.push_back(false);
      }
      for (size_t k = 0; k < hour_lengths.size(); ++k) {
        size_t hl = hour_lengths[k];
        size_t p = h + hl;
        if (p >= t.size() || t[p] != U'点') continue;
        size_t end = p + 1;
        long long minutes = 0;
        bool bad_minutes = false;
        if (end < t.size() && t[end] == U'半') {
          minutes = 30;
          ++end;
        } else {
          size_t ml = 0;
          bool digits = false;
          while (end + ml < t.size() && is_digit(t[end + ml])) ++ml;
          if (ml) {
            digits = true;
          } else {
            while (end + ml < t.size() && ml < 3 && is_numeral(t[end + ml])) ++ml;
          }
          if (ml) {
            U text = t.substr(end, ml);
            // Three or more digits after 点, as in 3点100, are not minutes. The whole phrase is
            // refused instead of being read as a full hour.
            auto n = digits && ml >= 3 ? std::nullopt : parse_chinese_number(text);
            if (!n || *n > 59)
              bad_minutes = true;
            else
              minutes = *n;
            end += ml;
            if (end < t.size() && t[end] == U'分') ++end;
          }
        }
        Hit hit{i, end - i};
        // A refused time still returns its Hit, which ends the scan; the caller then leaves the
        // text as it was.
        if (bad_minutes) return std::make_pair(hit, std::optional<std::string>());
        auto hour = parse_chinese_number(t.substr(h, hl));
        if (!hour) return std::make_pair(hit, std::optional<std::string>());
        long long hr = *hour;
        bool afternoon = period == U"下午" || period == U"傍晚" || period == U"晚上" ||
                         period == U"晚" || period == U"中午";
        // 下午3点 becomes 15, while 中午12点 is already 12 and stays.
        if (afternoon && hr < 12) hr += 12;
        if (hr < 0 || hr > 23) return std::make_pair(hit, std::optional<std::string>());
        // 晚上12点 is midnight and gives 00:00, whereas 下午12点 remains 12:00.
        if ((period == U"晚上" || period == U"晚") && hr == 12) hr = 0;
        return std::make_pair(hit, std::optional<std::string>(pad2(hr) + ":" + pad2(minutes)));
      }
    }
  }
  return std::nullopt;
}

U cut(const U& t, Hit h) { return t.substr(0, h.index) + t.substr(h.index + h.length); }

}  // namespace

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::u32string utf8_to_u32(const std::string& s) {
  U out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The high bits of the first byte give the length. A continuation byte or an invalid lead
    // gives 0.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
      out += U'\uFFFD';
      ++i;
      continue;
    }
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    bool ok = true;
    for (size_t k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc >> 6) != 2) ok = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Only the lead byte is replaced and skipped; the bytes after it are decoded afresh, so a
    // valid character that follows is not lost.
    if (!ok) {
      out += U'\uFFFD';
      ++i;
      continue;
    }
    out += cp;
    i += len;
  }
  return out;
}

// Writes the shortest form for each value: 月 is U+6708 and becomes the three bytes E6 9C 88.
std::string u32_to_utf8(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// A negative n goes back. Month ends need no special case: 2025-02-28 plus 1 is 2025-03-01.
Ymd add_days(Ymd day, int n) { return civil_from_days(days_from_civil(day.y, day.m, day.d) + n); }

int weekday_monday0(Ymd day) {
  int64_t z = days_from_civil(day.y, day.m, day.d);  // 1970-01-01 was a Thursday (3)
  // The + 7 keeps the sum positive for days before 1970: z = -1 gives -1 + 7 + 3 = 9, so 2, a
  // Wednesday.
  return static_cast<int>(((z % 7) + 7 + 3) % 7);
}

std::string format_ymd(Ymd day) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", day.y, day.m, day.d);
  return buf;
}

std::optional<long long> parse_chinese_number(const std::u32string& t) {
  if (t.empty()) return std::nullopt;
  bool all_digits = true;
  for (char32_t c : t) all_digits = all_digits && is_digit(c);
  if (all_digits) return number_of(t);
  auto ten = t.find(U'十');
  if (ten != U::npos) {
    if (t.size() > 3 || t.find(U'十', ten + 1) != U::npos) return std::nullopt;
    U before = t.substr(0, ten), after = t.substr(ten + 1);
    if (before.size() > 1 || after.size() > 1) return std::nullopt;
    // A missing numeral before 十 stands for one and a missing one after it for zero: 十五 is 15, 二十
    // is 20, 二十三 is 23.
    int a = before.empty() ? 1 : digit_char_value(before[0]);
    int b = after.empty() ? 0 : digit_char_value(after[0]);
    if (a < 0 || b < 0) return std::nullopt;
    return a * 10 + b;
  }
  // Without 十 the numerals are read by position, as in 二五 for 25, and two are the limit.
  if (t.size() > 2) return std::nullopt;
  long long v = 0;
  for (char32_t c : t) {
    int d = digit_char_value(c);
    if (d < 0) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

SmartParseResult parse_smart_date_time(const std::string& text, Ymd today) {
  U t = utf8_to_u32(text);
  bool blank = true;
  for (char32_t c : t) blank = blank && is_white_space(c);
  if (blank) return SmartParseResult{std::nullopt, std::nullopt, text, ""};

  using DateForm = std::optional<std::pair<Hit, std::optional<Ymd>>> (*)(const U&, Ymd);
  // full_date must stand before month_day, which would otherwise take 3月15日 out of 2025年3月15日 and
  // leave the year behind. The order here outranks position in the text.
  static const DateForm kForms[] = {full_date, month_day, days_later,
                                    day_word,  weekday,   bare_digits};
  U rest = t;
  std::optional<Ymd> date;
  for (DateForm form : kForms) {
    auto hit = form(rest, today);
    if (hit && hit->second) {
      date = hit->second;
      rest = cut(rest, hit->first);
      break;
    }
  }
  std::optional<std::string> time;
  // The search runs on the text without the date, so characters used for the date cannot serve
  // again as a time. A clock time anywhere wins over a 点 phrase.
  if (auto c = clock_time(rest)) {
    time = c->second;
    rest = cut(rest, c->first);
  } else if (auto d = dian_time(rest); d && d->second) {
    time = d->second;
    rest = cut(rest, d->first);
  }
  // With nothing recognised the original text goes back unchanged, its white space included.
  if (!date && !time) return SmartParseResult{std::nullopt, std::nullopt, text, ""};

  U collapsed;
  bool in_space = false;
  for (char32_t c : rest) {
    if (is_white_space(c)) {
      in_space = true;
      continue;
    }
    // The space is written only once a further character follows, so white space at either end
    // disappears.
    if (in_space && !collapsed.empty()) collapsed += U' ';
    in_space = false;
    collapsed += c;
  }
  SmartParseResult r;
  r.remainder = u32_to_utf8(collapsed);
  std::string label;
  if (date) {
    r.date = format_ymd(*date);
    label = std::to_string(date->m) + "月" + std::to_string(date->d) + "日";
  }
  if (time) {
    r.time = *time;
    label += (label.empty() ? "" : " ") + *time;
  }
  r.label = label;
  return r;
}

}  // namespace merivane::server
