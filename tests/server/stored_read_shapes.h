// Stored records shaped to cost their reader the most, read back by the routes that read them
// (the weekly summary, the calendar feed, a history restore), and the loads of the memory table
// that read them: many at once, with the budget full, on 64 workers and readers.
#pragma once

#include <string>
#include <vector>

#include "memory_shapes.h"

namespace mt {

// One object of 31,000 names of three characters each: some 250 KB of text.
json many_names_object();

// Stores `count` tasks of the account ("wide-0", …), each by an ordinary push of its own, whose
// content is one object of 31,000 names (some 250 KB).
void store_tasks_of_many_names(TestServer& s, const Account& a, int count);

// A request the routes answer from every stored task of the account.
Response weekly_summary(int port, const std::string& token);
Response calendar_feed(int port, const std::string& feed_token);
std::string new_feed_token(TestServer& s, const Account& a);

// Loads on servers of their own: weekly summaries over 100 tasks of 255 KB of empty lists with
// the budget full of stalled pushes, reads of stored records on 64 workers and 64 readers, and
// summaries beside calendar feeds and searches over those lists on 64 workers (what the database
// itself takes to pick fields out of records, to match and to sort them); each a large read,
// after which the figure after large reads holds.
std::vector<MemoryShape> stored_read_loads();

}  // namespace mt
