#include "main_window_events.h"

#include "window_state.h"

namespace merivane::shell {

void on_main_window_event(const std::shared_ptr<plat::Window>& window, plat::WindowEvent& event) {
  switch (event.kind) {
    case plat::WindowEvent::Kind::CloseRequested:
      if (pinned_flag.load(std::memory_order_relaxed)) {
        event.prevent_close();
        return;
      }
      if (close_to_quit.load(std::memory_order_relaxed))
        return;  // the window goes, and the program
      event.prevent_close();
      (void)window->send(plat::WindowOp::Hide);
      return;
    case plat::WindowEvent::Kind::Destroyed:
      // Stops a running hover watch at its next poll; the saved owner and style stay.
      mark_unpinned();
      pin_button_rect.clear();
      return;
    default:
      return;
  }
}

}  // namespace merivane::shell
