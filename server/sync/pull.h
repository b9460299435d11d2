// The reply to a pull, written as its rows are read: each kind's list in turn, the stored texts
// spliced unchanged, so a pull's memory is one piece of the reply, never the whole of it.
#pragma once

#include "http/api.h"

namespace merivane::server {

struct App;

// The reply's `data`: the seven lists, then server_time. A small one comes whole; a larger one
// streams, each piece read on a pooled reader as the client takes the last, so a client slow
// to take it holds no database connection. Its memory is held from `memory` (the request's).
Reply pull_records(App& app, MemoryAccount& memory, const Session& s, const json& body);

}  // namespace merivane::server
