// The assistant, run on this server with no outside service: tasks read out of a typed text,
// and a weekly review written from the user's own records.
#pragma once

#include <string>

#include "assistant/smart_parse.h"
#include "http/api.h"

namespace merivane::server {

// Splits `text` into clauses (line breaks, "，,；;。") and reads one task proposal out of each:
// {content, date, time, priority, tags}. Clauses without content are skipped.
json parse_tasks(const std::string& text, Ymd today);

// Today's date in the process's local zone (the server's configured zone).
Ymd local_today();

}  // namespace merivane::server
