#include "store/stored_text.h"

namespace merivane::server {
namespace {

using Key = std::vector<KeyValue>;

// The key in the row's last `count` columns.
Key key_of(const Query& q, int count) {
  Key key;
  for (int col = q.columns() - count; col < q.columns(); ++col) {
    if (q.is_integer(col)) {
      key.emplace_back(q.i64(col));
    } else {
      key.emplace_back(q.text(col));
    }
  }
  return key;
}

void bind_key(Query& q, const Key& key) {
  int at = 10;
  for (const KeyValue& v : key) {
    std::visit([&](const auto& value) { q.bind(at, value); }, v);
    ++at;
  }
}

// Writes head, sections and tail in turn. Between calls it keeps only where it got to: the
// section, the key of the last row written, and a listed section's keys.
class RowsText : public RowText {
 public:
  RowsText(std::string head, std::vector<RowsSection> sections, std::string tail)
      : head_(std::move(head)), sections_(std::move(sections)), tail_(std::move(tail)) {
    fixed_ = heap_size(head_) + heap_size(tail_) +
             allocated_size(sections_.capacity() * sizeof(RowsSection));
    for (const RowsSection& s : sections_) {
      for (const std::string* text : {&s.open, &s.sql, &s.sql_after, &s.row_sql, &s.separator,
                                      &s.close}) {
        fixed_ += heap_size(*text);
      }
    }
  }

  bool write(Db& db, std::string& out, size_t want) override {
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
      if (!opened_) open(db, s, out);
      if (s.row_sql.empty() ? read_on(db, s, out, want) : read_listed(db, s, out, want)) {
        out += s.close;
        ++section_;
        opened_ = false;
      }
    }
    return false;
  }

  size_t holds() const override {
    return fixed_ + key_holds(last_) + allocated_size(listed_.capacity() * sizeof(Key)) +
           listed_holds_;
  }

 private:
  static size_t key_holds(const Key& key) {
    size_t bytes = allocated_size(key.capacity() * sizeof(KeyValue));
    for (const KeyValue& v : key) {
      if (const auto* text = std::get_if<std::string>(&v)) bytes += heap_size(*text);
    }
    return bytes;
  }

  void open(Db& db, const RowsSection& s, std::string& out) {
    opened_ = true;
    first_ = true;
    last_.clear();
    std::vector<Key>().swap(listed_);
    listed_holds_ = 0;
    next_ = 0;
    out += s.open;
    if (s.row_sql.empty()) return;
    Query keys(db, s.sql.c_str());
    if (s.bind) s.bind(keys);
    while (keys.step()) {
      listed_.push_back(key_of(keys, keys.columns()));
      listed_holds_ += key_holds(listed_.back());
    }
  }

  void write_row(const RowsSection& s, Query& q, std::string& out) {
    size_t before = out.size();
    if (!first_) out += s.separator;
    if (s.row(q, out)) {
      first_ = false;
    } else {
      out.resize(before);
    }
  }

  // Rows in order after the last one written, until `want`; true once the section is done.
  bool read_on(Db& db, const RowsSection& s, std::string& out, size_t want) {
    Query rows(db, last_.empty() ? s.sql.c_str() : s.sql_after.c_str());
    if (s.bind) s.bind(rows);
    bind_key(rows, last_);
    while (out.size() < want) {
      if (!rows.step()) return true;
      write_row(s, rows, out);
      last_ = key_of(rows, s.key_columns);
    }
    return false;
  }

  // The listed rows from the next one not written, until `want`; true once the section is done.
  bool read_listed(Db& db, const RowsSection& s, std::string& out, size_t want) {
    while (out.size() < want) {
      if (next_ == listed_.size()) return true;
      Query row(db, s.row_sql.c_str());
      if (s.bind) s.bind(row);
      bind_key(row, listed_[next_]);
      if (row.step()) write_row(s, row, out);
      ++next_;
    }
    return false;
  }

  const std::string head_;
  const std::vector<RowsSection> sections_;
  const std::string tail_;
  size_t fixed_ = 0;  // by the head, the sections and the tail
  bool started_ = false;
  size_t section_ = 0;
  bool opened_ = false;
  bool first_ = true;
  Key last_;
  std::vector<Key> listed_;
  size_t listed_holds_ = 0;  // by the listed keys themselves
  size_t next_ = 0;
};

// What a text of stored rows holds of the request's memory, set to each figure in turn. The
// account outlives the reply (it is the connection's), and gives back whatever this still holds
// once the reply is out.
class TextHolding {
 public:
  explicit TextHolding(MemoryAccount& memory) : memory_(memory) {}
  // False, and nothing changed, when there is no room for `bytes`.
  [[nodiscard]] bool hold(size_t bytes) {
    if (bytes > held_ && !memory_.take(bytes - held_)) return false;
    if (bytes < held_) memory_.give(held_ - bytes);
    held_ = bytes;
    return true;
  }
  // What is in use already, counted whatever the budget holds.
  void count(size_t bytes) {
    if (bytes > held_) {
      memory_.add(bytes - held_);
    } else {
      memory_.give(held_ - bytes);
    }
    held_ = bytes;
  }

 private:
  MemoryAccount& memory_;
  size_t held_ = 0;
};

}  // namespace

StoredText read_stored_text(Store& store, MemoryAccount& memory,
                            const std::function<std::shared_ptr<RowText>()>& make) {
  auto holding = std::make_shared<TextHolding>(memory);
  if (!holding->hold(kStoredTextMemory)) throw NoRoom("no room for a text of stored rows");
  std::shared_ptr<RowText> text = make();
  StoredText out;
  if (store.read([&](Db& r) { return text->write(r, out.whole, kWholeText + 1); })) {
    // Its envelope is wrapped around it where it lies, which may move it once into a block
    // twice its room.
    holding->count(allocated_size(2 * out.whole.capacity()));
    return out;
  }
  // What was read is the first piece; the rest is read on from there.
  holding->count(heap_size(out.whole) + text->holds());
  out.next = [&store, text, holding, first = std::move(out.whole)](std::string& piece) mutable {
    if (!first.empty()) {
      piece += first;
      std::string().swap(first);
      holding->count(heap_size(piece) + text->holds());
      return false;
    }
    // The client took the last piece. A reply under way is never cut for want of room: with
    // none, the next piece is a single row, counted once read.
    const size_t want = holding->hold(kStoredTextMemory) ? kWholeText : 1;
    bool last = store.read([&](Db& r) { return text->write(r, piece, want); });
    holding->count(heap_size(piece) + text->holds());
    return last;
  };
  out.whole = std::string();
  return out;
}

StoredText read_rows(Store& store, MemoryAccount& memory, std::string head,
                     std::vector<RowsSection> sections, std::string tail) {
  return read_stored_text(store, memory, [&] {
    return std::make_shared<RowsText>(std::move(head), std::move(sections), std::move(tail));
  });
}

}  // namespace merivane::server
