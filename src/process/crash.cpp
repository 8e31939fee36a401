#include "process/crash.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "process/termination.h"

namespace talvor {
namespace {

static_assert(SIGSEGV == 11 && SIGBUS == 7 && SIGFPE == 8 && SIGILL == 4 && SIGABRT == 6);

// Room for the last work and the frames of a fault inside it; sanitizer builds need more than
// the usual SIGSTKSZ.
constexpr std::size_t crash_stack_bytes = 1 << 18;
alignas(16) char crash_stack[crash_stack_bytes];

std::atomic<CrashWork> rescue_work{nullptr};
std::atomic<CrashWork> always_work{nullptr};
// How many crash signals the handler has taken: 1 in the rescue, 2 in always, more: stop.
// A lock-free atomic, so safe to change in a handler.
std::atomic<int> crash_depth{0};
static_assert(std::atomic<int>::is_always_lock_free);

// The one handler that does more than note a signal: a crash has no later safe point where
// unsaved work could still be kept, so the work is done here, as little as it can be.
extern "C" void on_crash_signal(int signal_number) {
  int depth = crash_depth.fetch_add(1) + 1;
  if (depth == 1) {
    if (CrashWork rescue = rescue_work.load()) rescue(signal_number);
  }
  if (depth <= 2) {
    crash_depth = 2;  // a fault in always ends at once
    if (CrashWork always = always_work.load()) always(signal_number);
  }
  die_of_signal(signal_number);
}

}  // namespace

void install_crash_handler(CrashWork rescue, CrashWork always) {
  rescue_work = rescue;
  always_work = always;
  stack_t stack{};
  stack.ss_sp = crash_stack;
  stack.ss_size = sizeof crash_stack;
  (void)::sigaltstack(&stack, nullptr);  // without it the handler runs on the normal stack

  struct sigaction action {};
  action.sa_handler = on_crash_signal;
  sigemptyset(&action.sa_mask);
  // SA_NODEFER: a second fault inside the handler enters it again (which then ends the
  // program) instead of being blocked, which the kernel answers with an immediate kill that
  // would leave the terminal raw.
  action.sa_flags = SA_ONSTACK | SA_NODEFER;
  for (int s : crash_signals) ::sigaction(s, &action, nullptr);
}

void remove_crash_handler() {
  for (int s : crash_signals) ::signal(s, SIG_DFL);
  rescue_work = nullptr;
  always_work = nullptr;
}

}  // namespace talvor
