// The crash handler in a child process: its two pieces of last work run in order, on the
// program's own signal stack, a fault inside them ends the program at once, and the signal
// ends the program in the end, so its status tells which one it was.
#include "process/crash.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace talvor {
namespace {

int report_fd = -1;  // the pipe back to the test, in the child

void say(char c) noexcept {
  if (::write(report_fd, &c, 1) != 1) ::_exit(99);
}

void rescue_noted(int) noexcept { say('r'); }
void always_noted(int) noexcept { say('a'); }
void rescue_faults(int) noexcept {
  say('r');
  ::raise(SIGSEGV);
  say('x');  // never reached
}
void always_faults(int) noexcept {
  say('a');
  ::raise(SIGBUS);
  say('x');
}

// Deep enough to use up any stack; the result is used after the call, so it is no loop.
int recurse(int depth) {
  if (depth < 0) return 0;  // never: the stack runs out first
  volatile char room[1024];
  room[0] = static_cast<char>(depth);
  return recurse(depth + 1) + room[0];
}

struct Ending {
  std::string said;
  int signal_number = 0;  // 0: did not end by a signal
};

// Runs `crash` in a child with the handler's two pieces installed.
Ending run_child(CrashWork rescue, CrashWork always, void (*crash)()) {
  int pipe_fds[2];
  EXPECT_EQ(::pipe(pipe_fds), 0);
  pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    report_fd = pipe_fds[1];
    install_crash_handler(rescue, always);
    crash();
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  Ending ending;
  char buffer[16];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) ending.said.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) ending.signal_number = WTERMSIG(status);
  return ending;
}

TEST(CrashHandler, TheLastWorkRunsOnceInOrderAndTheSignalEndsTheProgram) {
  struct Case {
    const char* label;
    CrashWork rescue;
    CrashWork always;
    void (*crash)();
    std::string said;
    int signal_number;
  };
  const Case cases[] = {
      {"abort", rescue_noted, always_noted, [] { ::abort(); }, "ra", SIGABRT},
      {"a fault", rescue_noted, always_noted, [] { ::raise(SIGSEGV); }, "ra", SIGSEGV},
      {"floating point", rescue_noted, always_noted, [] { ::raise(SIGFPE); }, "ra", SIGFPE},
      {"illegal instruction", rescue_noted, always_noted, [] { ::raise(SIGILL); }, "ra", SIGILL},
      {"bus error", rescue_noted, always_noted, [] { ::raise(SIGBUS); }, "ra", SIGBUS},
      {"a fault in the rescue: always still runs", rescue_faults, always_noted, [] { ::raise(SIGBUS); }, "ra", SIGSEGV},
      {"a fault in always: the end at once", rescue_noted, always_faults, [] { ::raise(SIGFPE); }, "ra", SIGBUS},
      {"no work given", nullptr, nullptr, [] { ::raise(SIGSEGV); }, "", SIGSEGV},
      {"the stack used up: the handler has its own", rescue_noted, always_noted, [] { (void)recurse(0); }, "ra", SIGSEGV},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Ending ending = run_child(c.rescue, c.always, c.crash);
    EXPECT_EQ(ending.said, c.said);
    EXPECT_EQ(ending.signal_number, c.signal_number);
  }
}

}  // namespace
}  // namespace talvor
