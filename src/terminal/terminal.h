#pragma once
// The real terminal for the life of the program: raw mode on standard input when it is a
// terminal, the terminal's size and cursor position at start, and restoring it on every way
// out (normal end, runtime error, crash signals). SIGHUP, SIGINT, SIGQUIT and SIGTERM are only
// recorded (termination.h); the program ends from its normal flow and restores it then.

#include <string>

namespace talvor {

// The smallest window the 80x25 screen can be shown in (row 25 follows the cursor on 24 rows).
inline constexpr int minimum_columns = 80;
inline constexpr int minimum_rows = 24;
// What is said when the window is smaller: at start, and while it is (one line, no line end).
std::string window_too_small_text(int columns, int rows);

class TerminalSession {
 public:
  // Enters raw mode when standard input is a terminal (keys typed ahead are kept) and installs
  // the signal handlers: crash signals restore it and end the program, termination signals
  // are recorded.
  TerminalSession();
  ~TerminalSession();  // restore()
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  bool input_is_terminal() const { return input_is_terminal_; }
  bool output_is_terminal() const { return output_is_terminal_; }
  // The size of the output terminal; 80x25 when it cannot be told.
  int rows() const { return rows_; }
  int columns() const { return columns_; }

  // Asks the terminal where its cursor stands (1-based). Bytes that arrive before the answer
  // are keys typed ahead and are returned in type_ahead. False when no answer came.
  bool query_cursor(int& column, int& row, std::string& type_ahead);

  // True, with the window's new size, when it changed size since the last call.
  static bool window_resized(int& rows, int& columns);
  // Whether a change of size waits to be taken by window_resized.
  static bool window_change_pending();
  // Acts on a stop asked from outside (SIGTSTP): the terminal is put back, the program stops
  // until it is continued, then takes raw mode again. After any continue (SIGCONT, also after
  // SIGSTOP) the next flush draws the whole screen (window_resized reports the size).
  static void obey_stop_and_continue();

  // Bytes written to standard output when the terminal is restored (before the mode is reset).
  static void set_leaving_sequence(const std::string& bytes);
  // Puts the terminal back as it was. Idempotent and async-signal-safe.
  static void restore() noexcept;

 private:
  bool input_is_terminal_ = false;
  bool output_is_terminal_ = false;
  int rows_ = 25;
  int columns_ = 80;
};

}  // namespace talvor
