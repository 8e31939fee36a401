#pragma once
// Signals that ask the program to end from outside (TERM, HUP, INT, QUIT). Their handler only
// records the signal; the program looks at the record at safe points (a key read, a long scan
// or listing, the writing of an index file) and ends from there, in its normal flow, where it
// may still save what it holds.

#include <functional>

namespace talvor {

// The signals that are recorded rather than obeyed at once.
inline constexpr int termination_signals[] = {1 /*SIGHUP*/, 2 /*SIGINT*/, 3 /*SIGQUIT*/, 15 /*SIGTERM*/};

// Records the signal; async-signal-safe, the only thing the handler does. The first one counts.
void record_termination_signal(int signal_number) noexcept;
// Installs record_termination_signal for the termination signals, without SA_RESTART, so a
// blocking call returns EINTR and its caller looks at the record.
void record_termination_signals();
// The recorded signal, or 0 when none arrived.
[[nodiscard]] int termination_signal();
// Forgets a recorded signal (tests).
void clear_termination_signal();

// The program installs the way it ends on a recorded signal (save what must be saved, restore
// the terminal). Without a handler, or when it returns, the signal is raised again with its
// default action, so the exit status tells which signal ended the program.
void set_termination_handler(std::function<void(int signal_number)> handler);
// Ends the program when a termination signal has been recorded; returns at once otherwise.
void end_if_terminating();

// Ends the program by signal_number's default action (unblocked first), or with status
// 128 + signal_number when that action does not end it. Safe in a signal handler.
[[noreturn]] void die_of_signal(int signal_number);

// Runs before every wait of wait_readable, and again after a signal (a window change)
// interrupted it: the program brings its screen up to date there. Signals are held off while
// it runs, so none slips in between it and the wait.
void set_wait_hook(std::function<void()> hook);

// Waits until fd is readable (or hung up, or in error) or timeout_ms passes (-1: no limit).
// A termination signal that arrives meanwhile, or before the wait, ends the program through
// end_if_terminating; the check and the wait are one step, so no signal slips in between.
// Returns poll's count: 1 ready, 0 timed out, -1 with errno set on an error (EINTR when another
// signal, such as a window change, interrupted a timed wait; an untimed one just goes on).
int wait_readable(int fd, int timeout_ms);

}  // namespace talvor
