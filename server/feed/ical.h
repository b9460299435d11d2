// iCalendar text (RFC 5545) for the calendar feed: escaping, line folding and the events made
// from tasks and countdown days.
#pragma once

#include <string>
#include <string_view>

#include "http/api.h"

namespace merivane::server {

// TEXT value escaping: backslash, semicolon, comma and line breaks.
std::string ical_escape(std::string_view text);
// One content line folded at 75 octets (never inside a UTF-8 sequence), ending in CRLF.
std::string ical_line(std::string_view line);

// The calendar's opening lines, and its closing line.
std::string calendar_start();
std::string calendar_end();
// Appends the event of a live task: all day without a time, else a floating local start lasting
// 30 minutes.
void add_task(std::string& out, const json& task);
// Appends the event of a live solar countdown day, all day, yearly when its rules say so.
void add_countdown(std::string& out, const json& anniversary);

}  // namespace merivane::server
