#include "window_state.h"

namespace merivane::shell {

// Constant-initialised, so they are valid before any code runs.
std::atomic<bool> close_to_quit{false};
std::atomic<bool> pinned_flag{false};
LockedSlot<PinRect> pin_button_rect;
LockedSlot<SavedWindowState> saved_window_state;
std::atomic<bool> pin_watch_flag{false};
std::atomic<std::uint64_t> pin_generation{0};

PinRect PinRect::from(const BtnRect& b) {
  // Signed overflow is undefined, so the wrapping sums are taken in unsigned arithmetic.
  const auto wrap_add = [](std::int32_t a, std::int32_t c) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(c));
  };
  return PinRect{b.x, b.y, wrap_add(b.x, b.width), wrap_add(b.y, b.height)};
}

std::uint64_t mark_pinned() {
  pin_watch_flag.store(true, std::memory_order_relaxed);
  pinned_flag.store(true, std::memory_order_relaxed);
  return pin_generation.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::uint64_t mark_unpinned() {
  pin_watch_flag.store(false, std::memory_order_relaxed);
  pinned_flag.store(false, std::memory_order_relaxed);
  return pin_generation.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace merivane::shell
