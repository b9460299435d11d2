#include "hover_watch.h"

#include <mutex>
#include <vector>

namespace merivane::shell {

HoverPoll hover_poll_once(bool last_outside, std::optional<plat::Point> client,
                          std::optional<PinRect> rect) {
  const bool outside = !client || !rect || !rect->contains(client->x, client->y);
  HoverPoll poll{outside, std::nullopt};
  if (outside != last_outside) poll.request_ignore = outside;
  return poll;
}

namespace {

bool current(std::uint64_t generation) {
  return pin_watch_flag.load(std::memory_order_relaxed) &&
         pin_generation.load(std::memory_order_relaxed) == generation;
}

struct WatchThread {
  std::shared_ptr<plat::ThreadHandle> handle;
  std::shared_ptr<std::atomic<bool>> done;
};
std::mutex watch_threads_mutex;
std::vector<WatchThread> watch_threads;

}  // namespace

void pin_hover_watch(plat::App& app, HoverStart start) {
  plat::DesktopWindowing& desktop = app.desktop();
  const std::uint64_t generation = start.generation;
  bool last_outside = true;  // the pin has just switched click-through on
  while (current(generation)) {
    std::optional<plat::Point> client;
    if (auto screen = desktop.cursor_pos()) client = desktop.screen_to_client(start.hwnd, *screen);
    const HoverPoll poll = hover_poll_once(last_outside, client, pin_button_rect.read());
    if (poll.request_ignore) {
      // Carried out on the loop, where a newer pin may have begun meanwhile: a request of an
      // older pin is dropped there.
      const plat::WindowOp op = *poll.request_ignore ? plat::WindowOp::IgnoreCursorEvents
                                                     : plat::WindowOp::AcceptCursorEvents;
      app.post([window = start.window, op, generation] {
        if (pin_generation.load(std::memory_order_relaxed) == generation) (void)window->send(op);
      });
    }
    last_outside = poll.outside;
    app.process().sleep_ms(kHoverPollMs);
  }
  // The pin has ended; unless a newer pin is running, the window takes clicks again.
  app.post([window = std::move(start.window)] {
    if (!pin_watch_flag.load(std::memory_order_relaxed))
      (void)window->send(plat::WindowOp::AcceptCursorEvents);
  });
}

void start_pin_hover_watch(plat::App& app, HoverStart start) {
  plat::Process& process = app.process();
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto thread = process.spawn_thread(plat::ThreadSpec{}, [&app, start, done]() mutable {
    pin_hover_watch(app, std::move(start));
    done->store(true);
  });
  if (!thread) process.fatal("main", "failed to spawn thread");
  std::lock_guard lock(watch_threads_mutex);
  // Threads that have ended are joined at once, so the list stays short.
  std::erase_if(watch_threads, [&process](const WatchThread& t) {
    if (!t.done->load()) return false;
    process.join_thread(t.handle);
    return true;
  });
  watch_threads.push_back(WatchThread{thread.value(), done});
}

void join_pin_hover_watches(plat::Process& process) {
  std::vector<WatchThread> threads;
  {
    std::lock_guard lock(watch_threads_mutex);
    threads.swap(watch_threads);
  }
  for (auto& t : threads) process.join_thread(t.handle);
}

}  // namespace merivane::shell
