// Process-wide state shared by the page's commands, the main window's close rules and the pin
// hover thread. Nothing here is persisted: every start is unpinned with close-to-quit off.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "platform/api/types.h"

namespace merivane::shell {

// The pin button as the page reports it: physical pixels of the window's client area.
struct BtnRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const BtnRect&, const BtnRect&) = default;
};

// Half-open rectangle: the left and top edges are inside, right and bottom are not.
struct PinRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;

  // The far edges wrap like 32-bit two's-complement sums; nothing is clamped or normalised.
  static PinRect from(const BtnRect& b);
  bool contains(std::int32_t px, std::int32_t py) const {
    return left <= px && px < right && top <= py && py < bottom;
  }
  friend bool operator==(const PinRect&, const PinRect&) = default;
};

// What unpinning gives back to the window.
struct SavedWindowState {
  plat::NativeWindow owner;
  std::intptr_t style = 0;
  friend bool operator==(const SavedWindowState&, const SavedWindowState&) = default;
};

// An optional value behind its own lock. Callers never hold two of these at once and make no
// window or system call while one is held, so the lock is only ever held for a copy.
template <class T>
class LockedSlot {
 public:
  void store(const T& value) {
    std::lock_guard lock(mutex_);
    value_ = value;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    value_.reset();
  }
  std::optional<T> read() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  std::optional<T> take() {
    std::lock_guard lock(mutex_);
    std::optional<T> out;
    out.swap(value_);
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<T> value_;
};

// All flags are used with relaxed ordering: the hover thread gets its generation through its
// start, and the rectangle travels under its mutex.
extern std::atomic<bool> close_to_quit;
extern std::atomic<bool> pinned_flag;
extern LockedSlot<PinRect> pin_button_rect;
extern LockedSlot<SavedWindowState> saved_window_state;
extern std::atomic<bool> pin_watch_flag;
extern std::atomic<std::uint64_t> pin_generation;

// The paired pin-state changes, in the one order the hover thread and the close rules rely on:
// pin_watch_flag, pinned_flag, then the generation. Both return the new generation.
std::uint64_t mark_pinned();
std::uint64_t mark_unpinned();

}  // namespace merivane::shell
