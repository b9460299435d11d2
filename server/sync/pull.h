// The reply to a pull, written as its rows are read: each kind's list in turn, the stored texts
// spliced unchanged, so a pull's memory is one piece of the reply, never the whole of it.
#pragma once

#include "http/api.h"

namespace merivane::server {

struct App;

// The reply's `data`: the seven lists, then server_time. A small one comes whole; a larger one
// streams from a read connection of its own, so a client slow to take it holds none of the
// pooled readers the other requests share.
Reply pull_records(App& app, const Session& s, const json& body);

}  // namespace merivane::server
