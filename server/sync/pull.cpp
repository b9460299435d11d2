#include "sync/pull.h"

#include <iostream>
#include <memory>
#include <optional>

#include "app.h"
#include "sync/access.h"
#include "sync/kinds.h"
#include "workspaces/list_state.h"

namespace merivane::server {
namespace {

// The caller's own rows of one kind, except tasks and countdown days of a live workspace: those
// come with their workspace, whoever created them.
constexpr const char* kOwnRows =
    "SELECT json, rev FROM records r WHERE owner_id = ?1 AND kind = ?2 AND rev > ?3 AND rev <= ?4 "
    "AND NOT (kind IN ('task', 'anniversary') AND sub_account_id IS NOT NULL AND "
    "EXISTS (SELECT 1 FROM workspaces w WHERE w.id = r.sub_account_id)) ORDER BY rev";
constexpr const char* kSpaceRows =
    "SELECT json, rev FROM records WHERE sub_account_id = ?1 AND kind = ?2 AND rev > ?3 AND "
    "rev <= ?4 ORDER BY rev";

// `{"workspaces":"…","class_config":N}`: the stamp of the page's workspace and share lists
// (workspaces/list_state.h), and the stamp of the stored timetable configuration (0 for none).
// The page asks for either only when it changed.
std::string list_stamps(Db& db, const std::string& user_id) {
  Query c(db, "SELECT updated_at FROM class_configs WHERE user_id = ?1");
  c.bind(1, user_id);
  int64_t config = c.step() ? c.i64(0) : 0;
  return std::string("{\"workspaces\":\"") + workspace_lists_stamp(db, user_id) +
         "\",\"class_config\":" + std::to_string(config) + "}";
}

// Writes `data` section by section: for each kind its list (own rows, then each workspace's),
// then the list stamps and server_time. It holds no statement and no connection between calls:
// each call reads on from the last row it wrote, on whichever connection it is given. Every row
// it writes has a revision up to server_time, and revisions are unique (Store::next_rev), so a
// reply read in pieces, each in a transaction of its own, holds each row at most once; a row
// written meanwhile has a later revision and comes with the next pull, which starts at
// server_time.
class PullWriter : public RowText {
 public:
  PullWriter(std::string user_id, int64_t since, int64_t server_time)
      : user_id_(std::move(user_id)), since_(since), server_time_(server_time) {}

  // Appends to `out` until it holds at least `want` bytes or the reply is complete; true once
  // complete.
  bool write(Db& db, std::string& out, size_t want) override {
    if (!started_) start(db, out);
    std::optional<Query> rows;
    while (out.size() < want) {
      if (kind_ == record_kinds().size()) {
        out += "\"stamps\":" + stamps_ + ",\"server_time\":" + std::to_string(server_time_) + "}";
        return true;
      }
      if (!rows && !open_section(db, out, rows)) continue;
      if (rows->step()) {
        if (!first_row_) out += ',';
        first_row_ = false;
        out += rows->text_view(0);
        after_ = rows->i64(1);
      } else {
        rows.reset();
        ++section_;
        section_started_ = false;
      }
    }
    return false;
  }

  size_t holds() const override {
    size_t bytes = heap_size(user_id_) + heap_size(stamps_) +
                   allocated_size(spaces_.capacity() * sizeof(Space));
    for (const Space& s : spaces_) bytes += heap_size(s.id);
    return bytes;
  }

 private:
  // Own workspaces, and those shared with the caller. A share accepted after `since` brings the
  // whole workspace, tombstones included, so existing rows reach the new member.
  void start(Db& db, std::string& out) {
    started_ = true;
    out += '{';
    Query q(db,
            "SELECT id, 0 FROM workspaces WHERE owner_id = ?1 UNION ALL "
            "SELECT s.workspace_id, s.activated_rev FROM shares s JOIN workspaces w "
            "ON w.id = s.workspace_id WHERE s.member_user_id = ?1 AND s.status = 'active'");
    q.bind(1, user_id_);
    while (q.step()) spaces_.push_back({q.text(0), q.i64(1) > since_ ? 0 : since_});
    stamps_ = list_stamps(db, user_id_);
  }

  // Opens the current section of the current kind where it was left (false when the kind's list
  // just closed).
  bool open_section(Db& db, std::string& out, std::optional<Query>& rows) {
    const RecordKind& kind = record_kinds()[kind_];
    if (section_ == 0) {
      if (!section_started_) {
        out += '"';
        out += kind.wire;
        out += "\":[";
        first_row_ = true;
        after_ = since_;
        section_started_ = true;
      }
      rows.emplace(db, kOwnRows);
      rows->bind(1, user_id_).bind(2, kind.name).bind(3, after_).bind(4, server_time_);
      return true;
    }
    size_t space = section_ - 1;
    if (is_shared_kind(kind.name) && space < spaces_.size()) {
      if (!section_started_) {
        after_ = spaces_[space].since;
        section_started_ = true;
      }
      rows.emplace(db, kSpaceRows);
      rows->bind(1, spaces_[space].id).bind(2, kind.name).bind(3, after_).bind(4, server_time_);
      return true;
    }
    out += "],";
    ++kind_;
    section_ = 0;
    return false;
  }

  struct Space {
    std::string id;
    int64_t since;
  };
  std::string user_id_;
  int64_t since_;
  int64_t server_time_;
  bool started_ = false;
  std::vector<Space> spaces_;
  std::string stamps_;
  size_t kind_ = 0;
  size_t section_ = 0;  // 0: the caller's own rows; i: workspace i - 1
  bool section_started_ = false;
  int64_t after_ = 0;  // the section's rows come after this revision
  bool first_row_ = true;
};

}  // namespace

Reply pull_records(App& app, MemoryAccount& memory, const Session& s, const json& body) {
  int64_t since = 0;
  if (auto it = body.find("since"); it != body.end() && !it->is_null()) {
    auto given = as_int64(*it);
    if (!given) throw bad_request("同步参数无效：since 必须是数字");
    since = std::max<int64_t>(0, *given);
  }
  // Read as any text of stored rows (store/stored_text.h), what it holds at once taken before
  // anything is written.
  return stored_reply(read_stored_text(app.store, memory, [&] {
    // Fix the instant this pull covers; every later write gets a larger revision, so reading the
    // rows up to it afterwards (on a reader) misses nothing and the next pull starts there.
    int64_t server_time = app.store.write([&](Db& w) {
      int64_t t = app.store.pull_time();
      Query(w, "UPDATE devices SET watermark = ?2 WHERE id = ?1")
          .bind(1, s.device_id)
          .bind(2, t)
          .run();
      return t;
    });
    return std::make_shared<PullWriter>(s.user_id, since, server_time);
  }));
}

}  // namespace merivane::server
