/*
 * Writes tasks and countdown days as iCalendar text. add_task and add_countdown each append one
 * whole event to the caller's string, or nothing when the record has no usable day; the caller
 * puts calendar_start before them and calendar_end after. Free text passes through ical_escape
 * first and ical_line second, because folding must count the octets that escaping adds. Record
 * fields are read leniently, so a missing or mistyped one does not stop the feed.
 */
#include "feed/ical.h"

#include <ctime>
#include <regex>

namespace merivane::server {
namespace {

// A missing field, a null or another type all give an empty string, so get is never called on a
// value that would make it throw.
std::string text_of(const json& rec, const char* key) {
  auto it = rec.find(key);
  return it != rec.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// "YYYY-MM-DD" of a real day as y, m, d.
bool parse_day(const std::string& s, int& y, int& m, int& d) {
  static const std::regex kDay("^([0-9]{4})-([0-9]{2})-([0-9]{2})$");
  std::smatch mt;
  if (!std::regex_match(s, mt, kDay)) return false;
  y = std::stoi(mt[1]);
  m = std::stoi(mt[2]);
  d = std::stoi(mt[3]);
  // timegm normalises impossible dates instead of refusing them: 2023-02-30 becomes 2 March, the
  // month no longer matches, and the day is rejected. The copy keeps the typed values for
  // comparison.
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = m - 1;
  tm.tm_mday = d;
  tm.tm_hour = 12;
  std::tm check = tm;
  timegm(&check);
  return check.tm_year == tm.tm_year && check.tm_mon == tm.tm_mon && check.tm_mday == tm.tm_mday;
}

std::string ymd(int y, int m, int d) {
  char buf[40];  // room for any int, so the compiler can prove nothing is cut
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
  return buf;
}

std::string next_day(int y, int m, int d) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = m - 1;
  // May be one past the month's end; timegm carries it over, so 2024-12-31 gives 20250101.
  tm.tm_mday = d + 1;
  tm.tm_hour = 12;
  timegm(&tm);
  return ymd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

// Uses the record's own change time, so an unchanged record yields the same stamp on each poll.
// 1700000000000 ms becomes 20231114T221320Z; an absent or unreadable time falls back to
// 19700101T000000Z.
std::string utc_stamp(const json& rec) {
  int64_t ms = 0;
  if (auto it = rec.find("updated_at"); it != rec.end()) ms = as_int64(*it).value_or(0);
  std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

}  // namespace

std::string ical_escape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case ';':
        out += "\\;";
        break;
      case ',':
        out += "\\,";
        break;
      case '\r':
        // In a CRLF pair the CR is dropped and the LF writes the break, so the pair gives one
        // "\n", not two. This break leaves the switch, not the loop.
        if (i + 1 < text.size() && text[i + 1] == '\n') break;
        out += "\\n";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        // Other control characters are not allowed in TEXT values.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t') break;
        // Bytes of multi-byte UTF-8 arrive here intact: without the unsigned cast above they could
        // be negative and be dropped as control characters.
        out += c;
    }
  }
  return out;
}

std::string ical_line(std::string_view line) {
  std::string out;
  size_t width = 0;  // octets on the current physical line
  size_t limit = 75;
  for (size_t i = 0; i < line.size();) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    // The lead byte tells the length of the sequence: 0xE2 >> 4 is 14, so 3 octets. A stray byte
    // counts as 1, so the loop always moves on.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    // A sequence cut off by the end of the text must not count octets that are not there.
    len = std::min(len, line.size() - i);
    if (width + len > limit) {
      out += "\r\n ";
      // The space that marks a continuation counts towards the 75, leaving 74 for text: 100 ASCII
      // characters fold into 75 and 25.
      width = 1;
    }
    out.append(line.substr(i, len));
    width += len;
    i += len;
  }
  return out + "\r\n";
}

std::string calendar_start() {
  return ical_line("BEGIN:VCALENDAR") + ical_line("VERSION:2.0") +
         ical_line("PRODID:-//Merivane//CN") + ical_line("CALSCALE:GREGORIAN") +
         ical_line("X-WR-CALNAME:Merivane") + ical_line("REFRESH-INTERVAL;VALUE=DURATION:PT1H");
}

void add_task(std::string& out, const json& task) {
  int y, m, d;
  // Checked before anything is appended, so a record without a real day leaves no half-written
  // event.
  if (!parse_day(text_of(task, "date"), y, m, d)) return;
  std::string summary = text_of(task, "content");
  auto done = task.find("completed");
  // get<bool> throws on other types, hence the is_boolean test first; a stored 1 does not count as
  // done.
  if (done != task.end() && done->is_boolean() && done->get<bool>()) summary = "✓ " + summary;
  std::string time = text_of(task, "time");
  // Two-digit hours only: "09:30" starts at T093000, while "9:30" does not match and the task
  // becomes an all-day event.
  static const std::regex kTime("^([01][0-9]|2[0-3]):([0-5][0-9])$");
  std::smatch tm;

  out += ical_line("BEGIN:VEVENT");
  out += ical_line("UID:" + ical_escape(text_of(task, "id")) + "@merivane");
  out += ical_line("DTSTAMP:" + utc_stamp(task));
  if (std::regex_match(time, tm, kTime)) {
    // The server does not know the user's zone: a floating time shows as typed everywhere.
    out += ical_line("DTSTART:" + ymd(y, m, d) + "T" + tm[1].str() + tm[2].str() + "00");
    out += ical_line("DURATION:PT30M");
  } else {
    out += ical_line("DTSTART;VALUE=DATE:" + ymd(y, m, d));
    // DTEND is exclusive, so an event on 1 May ends on 2 May.
    out += ical_line("DTEND;VALUE=DATE:" + next_day(y, m, d));
  }
  out += ical_line("SUMMARY:" + ical_escape(summary));
  out += ical_line("END:VEVENT");
}

void add_countdown(std::string& out, const json& ann) {
  // A yearly rule repeats by the Gregorian date, which a lunar day does not keep.
  if (text_of(ann, "calendar") == "lunar") return;
  int y, m, d;
  if (!parse_day(text_of(ann, "target_date"), y, m, d)) return;
  bool yearly = false;
  if (auto r = ann.find("rules"); r != ann.end() && r->is_array()) {
    for (const auto& v : *r) yearly = yearly || (v.is_string() && v.get<std::string>() == "yearly");
  }
  out += ical_line("BEGIN:VEVENT");
  // The prefix keeps a countdown's UID apart from that of a task with the same id.
  out += ical_line("UID:countdown-" + ical_escape(text_of(ann, "id")) + "@merivane");
  out += ical_line("DTSTAMP:" + utc_stamp(ann));
  out += ical_line("DTSTART;VALUE=DATE:" + ymd(y, m, d));
  out += ical_line("DTEND;VALUE=DATE:" + next_day(y, m, d));
  if (yearly) out += ical_line("RRULE:FREQ=YEARLY");
  out += ical_line("SUMMARY:" + ical_escape(text_of(ann, "title")));
  out += ical_line("END:VEVENT");
}

std::string calendar_end() { return ical_line("END:VCALENDAR"); }

}  // namespace merivane::server
