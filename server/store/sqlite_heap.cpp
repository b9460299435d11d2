#include "store/sqlite_heap.h"

#include <malloc.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace merivane::server {
namespace {

std::atomic<size_t> g_held{0};
std::atomic<MemoryBudget*> g_budget{nullptr};

bool take(size_t bytes) {
  MemoryBudget* budget = g_budget.load(std::memory_order_acquire);
  if (budget != nullptr && !budget->take_beyond(bytes, kSqliteHeapReserve)) return false;
  g_held.fetch_add(bytes, std::memory_order_relaxed);
  return true;
}

void give(size_t bytes) {
  g_held.fetch_sub(bytes, std::memory_order_relaxed);
  MemoryBudget* budget = g_budget.load(std::memory_order_acquire);
  if (budget != nullptr) budget->give_beyond(bytes);
}

// Counted by what the allocator really hands out, the same figure when freed.
void* counted_malloc(int n) {
  void* p = std::malloc(static_cast<size_t>(n));
  if (p == nullptr) return nullptr;
  if (!take(malloc_usable_size(p))) {
    std::free(p);
    return nullptr;
  }
  return p;
}

void counted_free(void* p) {
  if (p == nullptr) return;
  size_t bytes = malloc_usable_size(p);
  std::free(p);
  give(bytes);
}

// A block that grows is taken whole before the old one goes, so a refusal leaves the old block
// as it was (as realloc's failure does); one that shrinks stays where it is.
void* counted_realloc(void* p, int n) {
  if (p == nullptr) return counted_malloc(n);
  size_t old = malloc_usable_size(p);
  if (static_cast<size_t>(n) <= old) return p;
  void* grown = counted_malloc(n);
  if (grown == nullptr) return nullptr;
  std::memcpy(grown, p, old);
  counted_free(p);
  return grown;
}

int counted_size(void* p) { return static_cast<int>(malloc_usable_size(p)); }
int counted_roundup(int n) { return (n + 7) & ~7; }
int counted_init(void*) { return SQLITE_OK; }
void counted_shutdown(void*) {}

}  // namespace

void count_sqlite_heap() {
  static const sqlite3_mem_methods methods = {
      counted_malloc, counted_free,  counted_realloc,  counted_size,
      counted_roundup, counted_init, counted_shutdown, nullptr};
  static const int once = sqlite3_config(SQLITE_CONFIG_MALLOC, &methods);
  (void)once;
}

SqliteHeapInBudget::SqliteHeapInBudget(MemoryBudget& budget) {
  // Nothing allocates meanwhile (see the header), so the budget holds every block it gives back.
  budget.hold_beyond(g_held.load(std::memory_order_relaxed));
  g_budget.store(&budget, std::memory_order_release);
}

SqliteHeapInBudget::~SqliteHeapInBudget() { g_budget.store(nullptr, std::memory_order_release); }

}  // namespace merivane::server
