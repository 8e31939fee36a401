#include "process/termination.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace talvor {
namespace {

volatile sig_atomic_t recorded_signal = 0;

std::function<void(int)>& handler() {
  static std::function<void(int)> h;
  return h;
}

std::function<void()>& wait_hook() {
  static std::function<void()> h;
  return h;
}

// The signals a wait must not miss: those that end the program, a window change, and a stop
// or continue of the job.
sigset_t waited_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : termination_signals) sigaddset(&set, s);
  sigaddset(&set, SIGWINCH);
  sigaddset(&set, SIGTSTP);
  sigaddset(&set, SIGCONT);
  return set;
}

}  // namespace

static_assert(SIGHUP == 1 && SIGINT == 2 && SIGQUIT == 3 && SIGTERM == 15);

void record_termination_signal(int signal_number) noexcept {
  if (recorded_signal == 0) recorded_signal = signal_number;
}

extern "C" void note_termination_signal(int signal_number) { record_termination_signal(signal_number); }

void record_termination_signals() {
  struct sigaction termination {};
  termination.sa_handler = note_termination_signal;
  sigemptyset(&termination.sa_mask);
  termination.sa_flags = 0;
  for (int s : termination_signals) ::sigaction(s, &termination, nullptr);
}

int termination_signal() { return recorded_signal; }

void clear_termination_signal() { recorded_signal = 0; }

void set_termination_handler(std::function<void(int)> h) { handler() = std::move(h); }

void set_wait_hook(std::function<void()> hook) { wait_hook() = std::move(hook); }

void end_if_terminating() {
  int signal_number = recorded_signal;
  if (signal_number == 0) return;
  if (handler()) handler()(signal_number);
  die_of_signal(signal_number);  // of the signal itself
}

void die_of_signal(int signal_number) {
  ::signal(signal_number, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal_number);
  ::_exit(128 + signal_number);
}

int wait_readable(int fd, int timeout_ms) {
  const sigset_t blocked = waited_signals();
  for (;;) {
    // Block the signals, look at the record, then wait with them unblocked in one call: a
    // signal arriving after the look interrupts the wait instead of being missed.
    sigset_t previous;
    ::sigprocmask(SIG_BLOCK, &blocked, &previous);
    if (recorded_signal != 0) {
      ::sigprocmask(SIG_SETMASK, &previous, nullptr);
      end_if_terminating();
    }
    if (wait_hook()) wait_hook()();
    pollfd request{fd, POLLIN, 0};
    timespec limit{timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1000000L};
    int ready = ::ppoll(&request, 1, timeout_ms < 0 ? nullptr : &limit, &previous);
    int error = errno;
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (ready >= 0) return ready;
    // Interrupted by a termination signal: the next round ends the program; by a window
    // change: the next round runs the hook. A timed wait goes back to its caller, who knows
    // how much time is left.
    if (error != EINTR || (recorded_signal == 0 && timeout_ms >= 0)) {
      errno = error;
      return -1;
    }
  }
}

}  // namespace talvor
