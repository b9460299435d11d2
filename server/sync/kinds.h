// The seven synced record kinds, their wire arrays and the fields the page's merge compares.
#pragma once

#include <array>
#include <string_view>
#include <vector>

namespace merivane::server {

struct RecordKind {
  std::string_view name;  // EntityKind, e.g. "task"
  std::string_view wire;  // array name in push and pull, e.g. "tasks"
  std::vector<std::string_view> merge_fields;
};

// In the order of the wire format.
const std::array<RecordKind, 7>& record_kinds();
const RecordKind* kind_by_name(std::string_view name);

}  // namespace merivane::server
