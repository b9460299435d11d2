// Threads, standard error and process exit, injectable so that start-up can be tested without
// dying.
#pragma once

#include "platform/api/types.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace plat {

// Thrown inside a thread body to end it with a fatal error; the thread's report names the
// thread and carries what().
struct FatalError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ThreadSpec {
  std::optional<std::string> name;       // for the fatal-error report
  std::optional<std::size_t> stack_size;  // bytes; the system default when unset
};

class ThreadHandle {
 public:
  virtual ~ThreadHandle() = default;
};

class Process {
 public:
  virtual ~Process() = default;

  // Starts `body` on a new thread; an error text (the system's) when the thread did not start.
  // If the body throws, the thread writes its fatal-error report to standard error and the
  // thread counts as failed.
  virtual Outcome<std::shared_ptr<ThreadHandle>> spawn_thread(ThreadSpec spec,
                                                              std::function<void()> body) = 0;
  // Waits for the thread; false when its body ended with a fatal error.
  virtual bool join_thread(const std::shared_ptr<ThreadHandle>& thread) = 0;

  virtual void sleep_ms(unsigned ms) = 0;
  virtual void write_stderr_line(std::string_view line) = 0;
  [[noreturn]] virtual void exit_process(int code) = 0;

  // Writes "thread '<name>' failed: <message>" and ends the process with exit code 101.
  [[noreturn]] virtual void fatal(std::string_view thread_name, std::string_view message) = 0;

  // True on the process's main thread.
  virtual bool on_main_thread() const = 0;
};

// The real process: pthreads, stderr and _Exit.
Process& system_process();

// The text of a fatal-error report.
std::string fatal_report(std::string_view thread_name, std::string_view message);

}  // namespace plat
