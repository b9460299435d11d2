// The memory requests hold, counted where it is taken and given back where it is freed.
//
// One budget is shared by every connection (ConnectionLimits::buffer_budget). Each connection
// owns one account, which holds from it what the request on that connection holds: the bytes of
// its head and body as they arrive, the fields read from its head, the copy of its body the
// routes read, and whatever its route takes (its parse, its working memory, its reply). Once
// the reply is out the account gives everything back but the bytes still buffered for the next
// request. A route reaches the account through its call (Call::memory in api.h).
//
// Once a request's token is checked, its account also counts in that user's share
// (account_shares.h): what one user's requests hold together never passes the share, so the rest
// of the budget stays for the others. A request counted in a share never takes the budget's open
// part: that stays for the requests counted in none (the page's files, the captcha, a login, the
// public settings), so no account, nor any number of them, keeps a user from signing in.
//
// The transport (http/) and the store (store/) both take from it, and it knows neither: SQLite's
// heap is held from the same budget (store/sqlite_heap.h), and so are stored rows read for a
// reply (store/stored_text.h).
//
// An account is used by one thread at a time (the worker holding its connection); only the
// budget and the shares are shared.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "memory/account_shares.h"
#include "util/try_later.h"

namespace merivane::server {

// What the allocator takes for a block of `requested` bytes: glibc's malloc adds its size word
// and rounds up to 16, and hands out no block under 32.
constexpr size_t allocated_size(size_t requested) {
  if (requested == 0) return 0;
  size_t block = (requested + sizeof(size_t) + 15) & ~size_t{15};
  return block < 32 ? 32 : block;
}

// What a string takes from the allocator beside itself: nothing while its characters fit in it.
inline size_t heap_size(const std::string& s) {
  return s.capacity() > std::string().capacity() ? allocated_size(s.capacity() + 1) : 0;
}

// Work already under way that found no room in the budget (SQLite's, which cannot be asked before
// it starts): its request is answered 503, as any other the budget has no room for.
struct NoRoom : TryLater {
  using TryLater::TryLater;
};

class MemoryBudget {
 public:
  // What one user's requests may hold together: three quarters of the budget, which leaves a
  // quarter for everyone else and still takes the largest single request (a push whose reply
  // returns 125 MB of stored versions).
  static constexpr size_t share_of(size_t limit) { return limit / 4 * 3; }
  // The part of the budget no request counted in a share may take: an eighth of it.
  static constexpr size_t open_part_of(size_t limit) { return limit / 8; }

  explicit MemoryBudget(size_t limit)
      : limit_(limit), shared_limit_(limit - open_part_of(limit)), shares_(share_of(limit)) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  size_t limit() const { return limit_; }
  size_t held() const { return held_.load(std::memory_order_relaxed); }

  // True once after requests gave back a burst's worth since the last time it said so: the
  // moment to hand the heap's free pages back to the system. Counted by what was given back,
  // not by how much was held at once, so that it follows a burst of many requests each holding
  // a little at a time (reads of many large rows one by one) as it follows a full budget.
  bool burst_ended();

  // Memory held beside the requests' that may go `reserve` past the limit, which theirs never
  // may (store/sqlite_heap.h): false, and nothing taken, when even that has no room.
  [[nodiscard]] bool take_beyond(size_t bytes, size_t reserve);
  void give_beyond(size_t bytes) {
    beside_.fetch_sub(bytes, std::memory_order_relaxed);
    give(bytes);
  }
  // Takes `bytes` whatever the budget holds: what was already in use when counting began.
  void hold_beyond(size_t bytes) {
    beside_.fetch_add(bytes, std::memory_order_relaxed);
    held_.fetch_add(bytes, std::memory_order_relaxed);
  }

 private:
  friend class MemoryAccount;
  // Within the limit; for a request counted in a share also with what requests hold (not what is
  // held beside them) within the limit less the open part.
  bool take(size_t bytes, bool shared);
  void give(size_t bytes);
  // What requests hold.
  size_t requests_held() const;

  const size_t limit_;
  const size_t shared_limit_;
  AccountShares shares_;
  std::atomic<size_t> held_{0};
  std::atomic<size_t> beside_{0};  // of held_, beside the requests'
  std::atomic<size_t> given_{0};   // given back since the last burst ended
};

class MemoryAccount {
 public:
  // Without a budget an account counts and always finds room (code run outside the server).
  MemoryAccount() = default;
  explicit MemoryAccount(MemoryBudget& budget) : budget_(&budget) {}
  ~MemoryAccount() {
    give_all();
    end_share();
  }
  MemoryAccount(const MemoryAccount&) = delete;
  MemoryAccount& operator=(const MemoryAccount&) = delete;

  // Takes `bytes` more from the budget, before the memory is allocated: false, and nothing
  // taken, when the budget has no room for them.
  [[nodiscard]] bool take(size_t bytes);
  // Counts `bytes` whatever the budget and the share hold: memory already in use that cannot be
  // refused any more (a piece of a reply already under way, read once the budget was full).
  void add(size_t bytes);
  // Gives back `bytes` this account took (never more than it holds).
  void give(size_t bytes);
  void give_all() { give(held_); }
  size_t held() const { return held_; }

  // From now on what this account holds, what it already does included, counts in the share of
  // `key` (a user's id, or a key a route counts its requests under) too, of at most `share` bytes
  // (a user's share when 0), and never in the budget's open part: false, and nothing changed,
  // when there is no room for it. An account already counted in a share stays in it.
  [[nodiscard]] bool share_as(const std::string& key, size_t share = 0);
  // The request is over: what its account still holds (a pipelined request's bytes) counts in
  // no user's share.
  void end_share();

 private:
  MemoryBudget* budget_ = nullptr;
  size_t held_ = 0;
  std::string user_;
  AccountShares::Slot* share_ = nullptr;
  size_t share_limit_ = 0;
  size_t shared_ = 0;  // of held_, counted in share_
};

// Part of an account held for as long as this object lives: what a buffer or a parse takes,
// given back when it goes, however the request ends (a refusal thrown included).
class MemoryCharge {
 public:
  explicit MemoryCharge(MemoryAccount& account) : account_(account) {}
  ~MemoryCharge() { account_.give(held_); }
  MemoryCharge(const MemoryCharge&) = delete;
  MemoryCharge& operator=(const MemoryCharge&) = delete;

  [[nodiscard]] bool take(size_t bytes) {
    if (!account_.take(bytes)) return false;
    held_ += bytes;
    return true;
  }
  void give(size_t bytes) {
    if (bytes > held_) bytes = held_;
    account_.give(bytes);
    held_ -= bytes;
  }
  // Takes or gives so that this charge holds exactly `bytes`; false when taking found no room
  // (and then it holds what it held).
  [[nodiscard]] bool hold(size_t bytes) {
    if (bytes <= held_) {
      give(held_ - bytes);
      return true;
    }
    return take(bytes - held_);
  }
  size_t held() const { return held_; }

 private:
  MemoryAccount& account_;
  size_t held_ = 0;
};

}  // namespace merivane::server
