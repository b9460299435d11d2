// The real process: pthreads (std::thread cannot set a stack size), standard error and _Exit.
#include "platform/api/process.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace plat {

// The one wording for a failure, used for a thread body that throws and for fatal.
std::string fatal_report(std::string_view thread_name, std::string_view message) {
  return "thread '" + std::string(thread_name) + "' failed: " + std::string(message);
}

namespace {

// What a handle from spawn_thread points at. The thread itself writes `failed`, and join_thread
// reads it only after the join.
struct PosixThread : ThreadHandle {
  pthread_t id{};
  std::string name;
  std::function<void()> body;
  bool failed = false;
  bool joined = false;
};

void write_line(std::string_view line) {
  std::string text(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// No C++ exception may leave this function, since that would end the whole process. A body that
// throws is reported and marked, and join_thread passes the mark on as false.
void* thread_main(void* arg) {
  auto* t = static_cast<PosixThread*>(arg);
  try {
    t->body();
  } catch (const std::exception& e) {
    write_line(fatal_report(t->name, e.what()));
    t->failed = true;
  } catch (...) {
    write_line(fatal_report(t->name, "unknown error"));
    t->failed = true;
  }
  return nullptr;
}

class SystemProcess final : public Process {
 public:
  Outcome<std::shared_ptr<ThreadHandle>> spawn_thread(ThreadSpec spec,
                                                      std::function<void()> body) override {
    auto t = std::make_shared<PosixThread>();
    t->name = spec.name.value_or("<unnamed>");
    t->body = std::move(body);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // pthread calls return their error number instead of setting errno, so rc carries the first
    // failure past the remaining steps to strerror.
    int rc = 0;
    if (spec.stack_size) rc = pthread_attr_setstacksize(&attr, *spec.stack_size);
    if (rc == 0) rc = pthread_create(&t->id, &attr, &thread_main, t.get());
    pthread_attr_destroy(&attr);
    if (rc != 0) return Outcome<std::shared_ptr<ThreadHandle>>::err(std::strerror(rc));
    // Linux takes at most 15 bytes plus a terminator and refuses a longer name; fatal_report still
    // gets the full one.
    if (spec.name) pthread_setname_np(t->id, spec.name->substr(0, 15).c_str());
    return Outcome<std::shared_ptr<ThreadHandle>>::ok(t);
  }

  bool join_thread(const std::shared_ptr<ThreadHandle>& handle) override {
    auto* t = static_cast<PosixThread*>(handle.get());
    // A thread can be joined once only; later calls go straight to the stored result.
    if (!t->joined) {
      pthread_join(t->id, nullptr);
      t->joined = true;
    }
    return !t->failed;
  }

  void sleep_ms(unsigned ms) override { usleep(ms * 1000u); }
  void write_stderr_line(std::string_view line) override { write_line(line); }

  [[noreturn]] void exit_process(int code) override {
    // _Exit runs no destructors or atexit handlers and need not flush stdio, so buffered output
    // has to go out first.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
  }

  [[noreturn]] void fatal(std::string_view thread_name, std::string_view message) override {
    write_line(fatal_report(thread_name, message));
    exit_process(101);
    std::abort();
  }

  bool on_main_thread() const override {
    // On Linux the first thread's id equals the process id.
    return static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
  }
};

}  // namespace

Process& system_process() {
  static SystemProcess process;
  return process;
}

}  // namespace plat
