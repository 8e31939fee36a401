#pragma once
// Crash signals (SEGV, BUS, FPE, ILL, ABRT): the program's memory may be damaged and there is
// no later safe point to reach, so unlike the termination signals (termination.h) these are
// handled in the handler itself. The door installs two pieces of last work: `rescue`, tried
// once (it may fault again), then `always` (put the terminal back). A second crash signal
// during the rescue runs `always` and ends the program at once; one during `always` ends it at
// once. Then the signal is raised again with its default action, so the exit status tells
// which signal ended the program. Both pieces run on an alternate signal stack, so a stack
// overflow can be handled too, and must use only async-signal-safe calls (no allocation, no
// stdio, no locks).

namespace talvor {

// The signals handled here.
inline constexpr int crash_signals[] = {11 /*SIGSEGV*/, 7 /*SIGBUS*/, 8 /*SIGFPE*/, 4 /*SIGILL*/, 6 /*SIGABRT*/};

using CrashWork = void (*)(int signal_number) noexcept;

// Installs the handler for the crash signals (replacing any before it) on an alternate signal
// stack of the program's own. Either piece may be null.
void install_crash_handler(CrashWork rescue, CrashWork always);
// Gives the crash signals their default action back.
void remove_crash_handler();

}  // namespace talvor
