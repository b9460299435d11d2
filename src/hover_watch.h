// The pin hover watch: while pinned, keeps the window click-through except while the cursor is
// over the pin button. One thread per successful pin; it stops by itself when its pin ends.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/api/app.h"
#include "platform/api/window.h"
#include "window_state.h"

namespace merivane::shell {

inline constexpr unsigned kHoverPollMs = 16;

struct HoverStart {
  std::shared_ptr<plat::Window> window;
  std::uint64_t generation = 0;
  plat::NativeWindow hwnd;
};

// One poll's decision. `client` is the cursor in client coordinates (nothing when it could not
// be read); `request` is the click-through value to send, only when the side changed.
struct HoverPoll {
  bool outside = true;
  std::optional<bool> request_ignore;
};
HoverPoll hover_poll_once(bool last_outside, std::optional<plat::Point> client,
                          std::optional<PinRect> rect);

// The thread body.
void pin_hover_watch(plat::App& app, HoverStart start);

// Starts the thread (the process ends with "failed to spawn thread" when it cannot start).
void start_pin_hover_watch(plat::App& app, HoverStart start);

// Waits for every hover thread started so far (they stop once their pin has ended).
void join_pin_hover_watches(plat::Process& process);

}  // namespace merivane::shell
