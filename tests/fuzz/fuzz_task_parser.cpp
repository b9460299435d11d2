// Any bytes as the text the assistant reads tasks from, on fixed days around year ends and
// leap days: proposals come out as JSON with real calendar days and times of day.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>

#include "assistant/assistant.h"
#include "util/text.h"

using namespace merivane::server;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  // What the route lets through: valid UTF-8 of at most 2000 characters.
  if (!valid_utf8(text) || utf8_length(text) > 2000) return 0;
  static const Ymd days[] = {{2026, 12, 31}, {2028, 2, 29}, {2026, 3, 15}};
  static const std::regex date_form(R"(\d{4}-\d{2}-\d{2})");
  static const std::regex time_form(R"(([01]\d|2[0-3]):[0-5]\d)");
  Ymd today = days[size % 3];
  json tasks = parse_tasks(text, today);
  if (!tasks.is_array()) std::abort();
  (void)tasks.dump(-1, ' ', false, json::error_handler_t::replace);
  for (const auto& t : tasks) {
    auto d = t.find("date");
    if (d != t.end() && d->is_string()) {
      const std::string day = d->get<std::string>();
      if (!std::regex_match(day, date_form)) std::abort();
      int y = std::stoi(day.substr(0, 4)), m = std::stoi(day.substr(5, 2));
      int dd = std::stoi(day.substr(8, 2));
      static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
      bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
      int last = m == 2 && !leap ? 28 : (m >= 1 && m <= 12 ? kDays[m - 1] : 0);
      if (dd < 1 || dd > last) std::abort();
    }
    auto tm = t.find("time");
    // "" is a task without a time of day.
    if (tm != t.end() && tm->is_string() && !tm->get<std::string>().empty() &&
        !std::regex_match(tm->get<std::string>(), time_form)) {
      std::abort();
    }
  }
  SmartParseResult r = parse_smart_date_time(text, today);
  (void)r;
  return 0;
}
