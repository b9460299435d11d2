#include "http/rows_reply.h"

#include <memory>
#include <optional>

#include "app.h"

namespace merivane::server {
namespace {

// The piece a streaming reply hands the connection at a time.
constexpr size_t kPiece = 64 * 1024;

// Writes head, sections and tail in turn; the statement under way stays open between calls.
class RowsWriter {
 public:
  RowsWriter(const std::string& head, const std::vector<RowsSection>& sections,
             const std::string& tail)
      : head_(head), sections_(sections), tail_(tail) {}

  // Appends to `out` until it holds at least `want` bytes or the reply is complete; true once
  // complete.
  bool write(Db& db, std::string& out, size_t want) {
    if (!started_) {
      started_ = true;
      out += head_;
    }
    while (out.size() < want) {
      if (section_ == sections_.size()) {
        out += tail_;
        return true;
      }
      const RowsSection& s = sections_[section_];
      if (!rows_) {
        out += s.open;
        rows_.emplace(db, s.sql.c_str());
        if (s.bind) s.bind(*rows_);
        first_ = true;
      }
      if (rows_->step()) {
        size_t before = out.size();
        if (!first_) out += s.separator;
        if (s.row(*rows_, out)) {
          first_ = false;
        } else {
          out.resize(before);
        }
      } else {
        rows_.reset();
        out += s.close;
        ++section_;
      }
    }
    return false;
  }
  // Resets the statement under way, before its transaction ends.
  void close() { rows_.reset(); }

 private:
  const std::string& head_;
  const std::vector<RowsSection>& sections_;
  const std::string& tail_;
  bool started_ = false;
  size_t section_ = 0;
  bool first_ = true;
  std::optional<Query> rows_;
};

// A streaming reply's parts, its own read connection and transaction, ended with it.
struct RowsStream {
  std::string head, tail;
  std::vector<RowsSection> sections;
  Db db;
  RowsWriter writer;
  RowsStream(const std::string& path, std::string h, std::vector<RowsSection> s, std::string t)
      : head(std::move(h)),
        tail(std::move(t)),
        sections(std::move(s)),
        db(path, true),
        writer(head, sections, tail) {
    db.exec("BEGIN");
  }
  ~RowsStream() {
    try {
      writer.close();
      db.exec("COMMIT");
    } catch (...) {
    }
  }
};

}  // namespace

Reply rows_reply(App& app, MemoryAccount& memory, std::string head,
                 std::vector<RowsSection> sections, std::string tail, std::string type) {
  if (!memory.take(kRowsReplyMemory)) throw busy();
  std::string whole;
  bool complete = app.store.read([&](Db& r) {
    RowsWriter writer(head, sections, tail);
    bool done = writer.write(r, whole, kWholeRows + 1);
    writer.close();
    return done;
  });
  if (complete) {
    return type.empty() ? Reply::raw_json(std::move(whole))
                        : Reply::document(200, std::move(type), std::move(whole));
  }
  // Too large to hold: read again from the start on a connection of the reply's own.
  whole = std::string();
  auto stream = std::make_shared<RowsStream>(app.store.path(), std::move(head), std::move(sections),
                                             std::move(tail));
  // The first piece is read before the head goes out: the query's sort and its first rows, where
  // a query the database has no room for fails, are refused as a whole reply (503), not cut off.
  std::string first;
  const bool first_is_all = stream->writer.write(stream->db, first, kPiece);
  auto next = [stream, first = std::move(first), first_is_all](std::string& out) mutable {
    if (!first.empty()) {
      out += first;
      std::string().swap(first);
      return first_is_all;
    }
    return stream->writer.write(stream->db, out, kPiece);
  };
  return type.empty() ? Reply::streamed(std::move(next))
                      : Reply::streamed_document(std::move(type), std::move(next));
}

}  // namespace merivane::server
