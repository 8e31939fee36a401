#include "terminal/terminal.h"

#include "process/termination.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace talvor {
namespace {

termios saved_mode;
termios raw_mode;
std::atomic<bool> raw_active{false};
std::atomic<bool> raw_wanted{false};  // raw mode entered and not yet given back for good
char leaving[64];
volatile sig_atomic_t window_changed = 0;
volatile sig_atomic_t stop_asked = 0;  // SIGTSTP from outside (Ctrl-Z itself is a key here)
volatile sig_atomic_t continued = 0;   // SIGCONT: the terminal may have been changed meanwhile
std::size_t leaving_length = 0;

// Memory cannot be trusted after these: the terminal is restored and the signal obeyed at once.
constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void write_all(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    length -= static_cast<std::size_t>(n);
  }
}

extern "C" void restore_and_reraise(int signal_number) {
  TerminalSession::restore();
  // Re-raise with the default action so the exit status tells the truth.
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

extern "C" void note_window_change(int) { window_changed = 1; }
extern "C" void note_stop(int) { stop_asked = 1; }
extern "C" void note_continue(int) { continued = 1; }

}  // namespace

TerminalSession::TerminalSession() {
  input_is_terminal_ = ::isatty(STDIN_FILENO) == 1;
  output_is_terminal_ = ::isatty(STDOUT_FILENO) == 1;
  ::signal(SIGPIPE, SIG_IGN);  // a closed output shows as a write error, not a silent death

  winsize size{};
  if (output_is_terminal_ && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 &&
      size.ws_col > 0) {
    rows_ = size.ws_row;
    columns_ = size.ws_col;
  }

  if (input_is_terminal_ && ::tcgetattr(STDIN_FILENO, &saved_mode) == 0) {
    termios raw = saved_mode;
    // Keys arrive byte by byte and unechoed; Ctrl-C, Ctrl-S, Ctrl-Z and CR arrive as bytes.
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    raw_mode = raw;
    // TCSANOW keeps the keys typed before the program started.
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) raw_active = raw_wanted = true;
  }
  if (raw_active) {
    // Stopped from outside (kill -TSTP), the program gives the terminal back first; continued,
    // it takes raw mode again and draws the whole screen (a shell may have changed both).
    struct sigaction job {};
    sigemptyset(&job.sa_mask);
    job.sa_flags = SA_RESTART;
    job.sa_handler = note_stop;
    ::sigaction(SIGTSTP, &job, nullptr);
    job.sa_handler = note_continue;
    ::sigaction(SIGCONT, &job, nullptr);
  }

  struct sigaction action {};
  action.sa_handler = restore_and_reraise;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (int s : crash_signals) ::sigaction(s, &action, nullptr);

  record_termination_signals();

  if (output_is_terminal_) {
    struct sigaction resize {};
    resize.sa_handler = note_window_change;
    sigemptyset(&resize.sa_mask);
    resize.sa_flags = SA_RESTART;
    ::sigaction(SIGWINCH, &resize, nullptr);
  }
}

bool TerminalSession::window_resized(int& rows, int& columns) {
  if (window_changed == 0) return false;
  window_changed = 0;
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return false;
  rows = size.ws_row;
  columns = size.ws_col;
  return true;
}

bool TerminalSession::window_change_pending() { return window_changed != 0; }

void TerminalSession::obey_stop_and_continue() {
  if (stop_asked != 0) {
    stop_asked = 0;
    if (raw_active.exchange(false)) {
      write_all(STDOUT_FILENO, leaving, leaving_length);  // kept for the end
      ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
    }
    ::kill(::getpid(), SIGSTOP);  // not blockable: stopped here, until continued
    continued = 1;
  }
  if (continued == 0) return;
  continued = 0;
  if (raw_wanted && !raw_active && ::tcsetattr(STDIN_FILENO, TCSANOW, &raw_mode) == 0) raw_active = true;
  window_changed = 1;  // the next flush draws the whole screen
}

std::string window_too_small_text(int columns, int rows) {
  return "talvor: het venster is " + std::to_string(columns) + "x" + std::to_string(rows) + "; talvor heeft minstens " +
         std::to_string(minimum_columns) + "x" + std::to_string(minimum_rows) + " nodig (kolommen x regels).";
}

TerminalSession::~TerminalSession() {
  restore();
  for (int s : crash_signals) ::signal(s, SIG_DFL);
  for (int s : termination_signals) ::signal(s, SIG_DFL);
  ::signal(SIGWINCH, SIG_DFL);
  ::signal(SIGTSTP, SIG_DFL);
  ::signal(SIGCONT, SIG_DFL);
}

bool TerminalSession::query_cursor(int& column, int& row, std::string& type_ahead) {
  if (!input_is_terminal_ || !output_is_terminal_) return false;
  write_all(STDOUT_FILENO, "\x1b[6n", 4);
  std::string received;
  // The answer is ESC [ row ; column R; anything else is kept as typed-ahead keys.
  for (;;) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (::poll(&p, 1, 300) <= 0) break;
    char buffer[256];
    ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) break;
    received.append(buffer, static_cast<std::size_t>(n));
    std::size_t start = received.find("\x1b[");
    while (start != std::string::npos) {
      std::size_t end = start + 2;
      int numbers[2] = {0, 0};
      int which = 0;
      bool valid = true;
      while (end < received.size() && received[end] != 'R') {
        char c = received[end];
        if (c >= '0' && c <= '9') {
          numbers[which] = numbers[which] * 10 + (c - '0');
        } else if (c == ';' && which == 0) {
          which = 1;
        } else {
          valid = false;
          break;
        }
        ++end;
      }
      if (valid && end < received.size() && which == 1) {
        row = numbers[0];
        column = numbers[1];
        type_ahead = received.substr(0, start) + received.substr(end + 1);
        return true;
      }
      if (valid && end >= received.size()) break;  // incomplete: read more
      start = received.find("\x1b[", start + 1);
    }
  }
  type_ahead = received;
  return false;
}

void TerminalSession::set_leaving_sequence(const std::string& bytes) {
  leaving_length = std::min(bytes.size(), sizeof leaving);
  std::memcpy(leaving, bytes.data(), leaving_length);
}

void TerminalSession::restore() noexcept {
  if (leaving_length > 0) {
    write_all(STDOUT_FILENO, leaving, leaving_length);
    leaving_length = 0;
  }
  raw_wanted = false;
  if (raw_active.exchange(false)) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
}

}  // namespace talvor
