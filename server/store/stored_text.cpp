#include "store/stored_text.h"

#include <optional>

namespace merivane::server {
namespace {

// The piece a text read in a snapshot of its own hands the connection at a time. One read on a
// pooled reader is as large as a whole text (kWholeText), each in a transaction of its own
// (within what the request holds: fewer, larger pieces cost fewer transactions).
constexpr size_t kPiece = 64 * 1024;

// A text's own read connection and transaction, ended with it.
struct Snapshot {
  std::shared_ptr<RowText> text;
  Db db;
  Snapshot(const std::string& path, std::shared_ptr<RowText> t) : text(std::move(t)), db(path, true) {
    db.exec("BEGIN");
  }
  ~Snapshot() {
    try {
      text->close();
      db.exec("COMMIT");
    } catch (...) {
    }
  }
};

// Writes head, sections and tail in turn; the statement under way stays open between calls.
class RowsText : public RowText {
 public:
  RowsText(std::shared_ptr<const std::string> head,
           std::shared_ptr<const std::vector<RowsSection>> sections,
           std::shared_ptr<const std::string> tail)
      : head_(std::move(head)), sections_(std::move(sections)), tail_(std::move(tail)) {}

  bool write(Db& db, std::string& out, size_t want) override {
    if (!started_) {
      started_ = true;
      out += *head_;
    }
    while (out.size() < want) {
      if (section_ == sections_->size()) {
        out += *tail_;
        return true;
      }
      const RowsSection& s = (*sections_)[section_];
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
  bool needs_snapshot() const override { return true; }
  void close() override { rows_.reset(); }

 private:
  std::shared_ptr<const std::string> head_;
  std::shared_ptr<const std::vector<RowsSection>> sections_;
  std::shared_ptr<const std::string> tail_;
  bool started_ = false;
  size_t section_ = 0;
  bool first_ = true;
  std::optional<Query> rows_;
};

}  // namespace

StoredText read_stored_text(Store& store, MemoryAccount& memory,
                            const std::function<std::shared_ptr<RowText>()>& make) {
  if (!memory.take(kStoredTextMemory)) throw NoRoom("no room for a text of stored rows");
  std::shared_ptr<RowText> text = make();
  StoredText out;
  bool complete = store.read([&](Db& r) {
    bool done = text->write(r, out.whole, kWholeText + 1);
    text->close();
    return done;
  });
  if (complete) return out;
  if (!text->needs_snapshot()) {
    // What was read is the first piece; the rest is read on from there.
    out.next = [&store, text, first = std::move(out.whole)](std::string& piece) mutable {
      if (!first.empty()) {
        piece += first;
        std::string().swap(first);
        return false;
      }
      return store.read([&](Db& r) { return text->write(r, piece, kWholeText); });
    };
    out.whole = std::string();
    return out;
  }
  // Read again from the start in a snapshot of its own. Its first piece is read before the head
  // goes out: the query's sort and its first rows, where a query the database has no room for
  // fails, are refused as a whole reply (503), not cut off.
  out.whole = std::string();
  auto snapshot = std::make_shared<Snapshot>(store.path(), make());
  std::string first;
  const bool first_is_all = snapshot->text->write(snapshot->db, first, kPiece);
  out.next = [snapshot, first = std::move(first), first_is_all](std::string& piece) mutable {
    if (!first.empty()) {
      piece += first;
      std::string().swap(first);
      return first_is_all;
    }
    return snapshot->text->write(snapshot->db, piece, kPiece);
  };
  return out;
}

StoredText read_rows(Store& store, MemoryAccount& memory, std::string head,
                     std::vector<RowsSection> sections, std::string tail) {
  auto h = std::make_shared<const std::string>(std::move(head));
  auto s = std::make_shared<const std::vector<RowsSection>>(std::move(sections));
  auto t = std::make_shared<const std::string>(std::move(tail));
  return read_stored_text(store, memory, [&] { return std::make_shared<RowsText>(h, s, t); });
}

}  // namespace merivane::server
