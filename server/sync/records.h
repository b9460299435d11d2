// Push and pull of the seven record kinds. Records are kept as the JSON text the client sent
// (key order, unknown fields and number forms preserved); only the server-owned fields are
// replaced in place, and replies splice the stored texts unchanged.
#pragma once

#include <string>

#include "http/api.h"

namespace merivane::server {

struct App;

constexpr size_t kMaxPushRecords = 500;
constexpr size_t kMaxRecordBytes = 256 * 1024;
constexpr size_t kHistoryPerRecord = 50;

// Validates the batch (400 on a malformed one, nothing stored) and applies it.
// Returns the reply's `data` as JSON text.
std::string push_records(App& app, const Session& s, const json& body);
// Returns the reply's `data` as JSON text: the seven arrays and server_time.
std::string pull_records(App& app, const Session& s, const json& body);

}  // namespace merivane::server
