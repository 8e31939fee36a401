/*
 * Runs a program on the slave side of a pseudo-terminal and feeds every byte it writes through
 * libvterm, whose screen the accessors read back. The constructor builds the environment, argv and
 * executable path before forking, and the child reports a failed chdir or execve through a
 * close-on-exec pipe. All reading and writing on the master happens in pump(), one poll() round at
 * a time; send(), wait_until() and wait_exit() loop on it until their deadlines. The libvterm
 * output callback queues the terminal's replies in the same pending input as typed bytes, and
 * read_available() flushes that queue after each read.
 */
#include "support/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <stdexcept>

extern char** environ;

namespace talvor::test {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kWideContinuation = 0xFFFFFFFFu;  // libvterm: right half of a wide char
// Caps the bytes taken in one read_available() call, so a child that writes without pause cannot
// keep it from returning and flushing pending input.
constexpr std::size_t kMaxReadPerPump = 64 * 1024;

// Callers save errno before cleanup calls that may change it and pass that saved value here.
std::runtime_error system_error(const std::string& what, int error) {
  return std::runtime_error("PtySession: " + what + ": " + std::strerror(error));
}

// Surrogates and values above U+10FFFF become U+FFFD; for example, 0xE9 gives 0xC0|(0xE9>>6) =
// 0xC3, then 0x80|(0xE9&0x3F) = 0xA9.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// " " for an empty cell, "" for the right half of a wide character.
std::string cell_text(const VTermScreenCell& cell) {
  if (cell.chars[0] == 0) return " ";
  if (cell.chars[0] == kWideContinuation) return "";
  std::string text;
  // A cell holds a base character and possibly combining ones, ending at the first zero or after
  // VTERM_MAX_CHARS_PER_CELL of them.
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
    append_utf8(text, cell.chars[i]);
  }
  return text;
}

int poll_timeout_ms(std::chrono::milliseconds timeout) {
  // Rounded up so that a sub-millisecond remainder does not turn into a busy loop.
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
  // A negative remainder becomes 0, so poll() returns at once instead of waiting forever; the
  // 60-second cap keeps the value within int.
  return static_cast<int>(std::clamp<decltype(ms)>(ms, 0, 60'000));
}

// An entry without '=' yields itself whole, since find() returns npos and substr() then takes
// everything.
std::string variable_name(std::string_view entry) {
  return std::string(entry.substr(0, entry.find('=')));
}

// Resolves `program` the way execvp would, but in the parent, so the child only calls execve.
std::string resolve_program(const std::string& program, const std::string& path_variable) {
  // A name containing a slash is returned without checking that it exists; execve then reports any
  // failure through the child.
  if (program.find('/') != std::string::npos) return program;
  std::string_view path = path_variable;
  while (true) {
    auto colon = path.find(':');
    std::string dir(path.substr(0, colon));
    // An empty PATH element means the current directory: with "/bin::/usr/bin", "./name" is the
    // second candidate.
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + program;
    struct stat st {};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) break;
    path.remove_prefix(colon + 1);
  }
  throw std::runtime_error("PtySession: program not found in PATH: " + program);
}

// What the child reports through the close-on-exec pipe when it cannot exec.
struct ChildFailure {
  // The child writes this in one write(); a successful execve closes the pipe, so the parent reads
  // either all of it or nothing.
  int stage;  // 1: chdir, 2: execve
  int error;
};

}  // namespace

// libvterm's C callbacks, with access to the session they belong to.
struct PtySessionCallbacks {
  static void output(const char* bytes, std::size_t length, void* user) {
    // Replies to queries (device status report, device attributes) go back to the child.
    static_cast<PtySession*>(user)->append_reply(bytes, length);
  }
  static int settermprop(VTermProp prop, VTermValue* value, void* user) {
    if (prop == VTERM_PROP_CURSORVISIBLE) {
      static_cast<PtySession*>(user)->set_cursor_visible(value->boolean != 0);
    }
    return 1;
  }
  // Positional initialiser: the entries must follow the field order of VTermScreenCallbacks.
  static constexpr VTermScreenCallbacks screen{
      nullptr,      // damage
      nullptr,      // moverect
      nullptr,      // movecursor
      settermprop,  // settermprop
      nullptr,      // bell
      nullptr,      // resize
      nullptr,      // sb_pushline
      nullptr,      // sb_popline
  };
};

PtySession::PtySession(const std::string& program, const PtyOptions& options)
    : rows_(options.rows), columns_(options.columns) {
  if (rows_ <= 0 || columns_ <= 0) throw std::invalid_argument("PtySession: bad window size");

  // Everything the child needs is built before fork(): it only calls chdir and execve.
  std::set<std::string> replaced{"TERM", "LINES", "COLUMNS"};
  for (const auto& [name, value] : options.env) replaced.insert(name);
  std::vector<std::string> env_strings;
  std::string path_variable = "/usr/local/bin:/usr/bin:/bin";
  if (const char* path = std::getenv("PATH")) path_variable = path;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (replaced.count(variable_name(*entry)) == 0) env_strings.emplace_back(*entry);
  }
  bool term_overridden = false;
  for (const auto& [name, value] : options.env) {
    if (name == "TERM") term_overridden = true;
    // A PATH given in options.env also drives the lookup below, so the program is found where the
    // child's own PATH would find it.
    if (name == "PATH") path_variable = value;
    env_strings.push_back(name + "=" + value);
  }
  if (!term_overridden) env_strings.emplace_back("TERM=xterm");
  std::vector<char*> envp;
  // The pointers point into env_strings' buffers, so env_strings must not change until execve; the
  // same holds for argv and arg_strings.
  for (auto& entry : env_strings) envp.push_back(entry.data());
  envp.push_back(nullptr);

  // Throws before anything is allocated or forked, so nothing needs cleaning up on this path.
  std::string executable = resolve_program(program, path_variable);
  // argv[0] is the name as given, not the resolved path.
  std::vector<std::string> arg_strings{program};
  arg_strings.insert(arg_strings.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& arg : arg_strings) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const char* working_directory =
      options.working_directory.empty() ? nullptr : options.working_directory.c_str();

  vterm_ = vterm_new(rows_, columns_);
  if (vterm_ == nullptr) throw std::runtime_error("PtySession: vterm_new failed");
  vterm_set_utf8(vterm_, 1);
  vterm_output_set_callback(vterm_, &PtySessionCallbacks::output, this);
  screen_ = vterm_obtain_screen(vterm_);
  vterm_screen_set_callbacks(screen_, &PtySessionCallbacks::screen, this);
  // With the alternate screen enabled, a program that switches to it draws into the screen that
  // row() and cell() read.
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);

  int report[2];
  // Close-on-exec: a successful execve closes the write end, and the parent's read then sees EOF.
  if (pipe2(report, O_CLOEXEC) != 0) {
    int error = errno;
    vterm_free(vterm_);
    throw system_error("pipe2", error);
  }

  struct winsize size {};
  size.ws_row = static_cast<unsigned short>(rows_);
  size.ws_col = static_cast<unsigned short>(columns_);
  pid_ = forkpty(&master_fd_, nullptr, nullptr, &size);
  if (pid_ < 0) {
    int error = errno;
    close(report[0]);
    close(report[1]);
    vterm_free(vterm_);
    throw system_error("forkpty", error);
  }

  if (pid_ == 0) {
    // Child: a new session with the pty's slave as controlling terminal and stdio.
    close(report[0]);
    // Ignored dispositions and the signal mask survive execve, so the test process's settings
    // would otherwise reach the program.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU,
                    SIGWINCH}) {
      sigaction(sig, &default_action, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    ChildFailure failure{1, 0};
    // stage becomes 2 only once chdir has succeeded or none was asked for, so the reported errno
    // belongs to the step that failed.
    if (working_directory == nullptr || chdir(working_directory) == 0) {
      failure.stage = 2;
      execve(executable.c_str(), argv.data(), envp.data());
    }
    failure.error = errno;
    ssize_t ignored = write(report[1], &failure, sizeof failure);
    (void)ignored;
    // _exit skips the destructors and atexit handlers of the copied parent state.
    _exit(127);
  }

  // Parent.
  close(report[1]);
  ChildFailure failure{};
  ssize_t got;
  // Blocks until the child has exec'd (EOF) or has reported a failure.
  do {
    got = read(report[0], &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  close(report[0]);

  fcntl(master_fd_, F_SETFD, FD_CLOEXEC);  // later children must not hold this session open
  // Non-blocking, so the read and write loops end on EAGAIN instead of stalling.
  fcntl(master_fd_, F_SETFL, fcntl(master_fd_, F_GETFL) | O_NONBLOCK);
  // Pollable when the child exits. Called through syscall(): the glibc wrapper's header lacks
  // C linkage for C++. Unavailable (old kernel, seccomp): wait_exit falls back to short polls.
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  if (pidfd_ >= 0) fcntl(pidfd_, F_SETFD, FD_CLOEXEC);

  // A full-size read is a ChildFailure; zero bytes means execve succeeded.
  if (got == static_cast<ssize_t>(sizeof failure)) {
    std::string what = failure.stage == 1 ? "chdir to " + options.working_directory
                                          : "exec " + executable;
    // The destructor does not run when a constructor throws, so the child is killed and reaped and
    // the fds and vterm are freed here.
    release();
    throw system_error(what, failure.error);
  }
}

PtySession::~PtySession() { release(); }

void PtySession::release() {
  if (pid_ > 0 && !reaped_) {
    kill(-pid_, SIGKILL);  // the child leads its own session and process group
    // The direct kill still reaches the child if the group kill finds no group.
    kill(pid_, SIGKILL);
    int status;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }
  if (pidfd_ >= 0) close(pidfd_);
  if (master_fd_ >= 0) close(master_fd_);
  if (vterm_ != nullptr) vterm_free(vterm_);
  // Reset so that a second call closes and frees nothing twice.
  pidfd_ = master_fd_ = -1;
  vterm_ = nullptr;
}

void PtySession::append_reply(const char* bytes, std::size_t length) {
  // Once writing has failed, replies cannot be delivered and are dropped.
  if (!write_failed_) pending_input_.append(bytes, length);
}

// Partial writes drop only the written prefix; EAGAIN leaves the rest for a later POLLOUT; a zero
// return or any other error marks the master as refusing input and discards the queue, which makes
// send() throw.
void PtySession::write_pending() {
  while (!pending_input_.empty() && !write_failed_) {
    ssize_t n = write(master_fd_, pending_input_.data(), pending_input_.size());
    if (n > 0) {
      pending_input_.erase(0, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return;
    } else {
      write_failed_ = true;
      pending_input_.clear();
    }
  }
}

// Each chunk goes both to raw_output_ and to libvterm, whose output callback may queue replies
// while parsing it.
void PtySession::read_available() {
  char buffer[4096];
  std::size_t total = 0;
  while (!output_closed_ && total < kMaxReadPerPump) {
    ssize_t n = read(master_fd_, buffer, sizeof buffer);
    if (n > 0) {
      raw_output_.append(buffer, static_cast<std::size_t>(n));
      vterm_input_write(vterm_, buffer, static_cast<std::size_t>(n));
      total += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      output_closed_ = true;  // EIO (or EOF): every slave fd is closed
    }
  }
  write_pending();  // answers to anything the child asked the terminal
}

void PtySession::pump(std::chrono::milliseconds timeout, Watch watch) {
  pollfd fds[2];
  nfds_t count = 0;
  short events = 0;
  if (!output_closed_) events |= POLLIN;
  if (!pending_input_.empty() && !write_failed_) events |= POLLOUT;
  // The master is polled only when there is output to read or input to write; otherwise fds[0] is
  // the pidfd or nothing.
  if (events != 0) fds[count++] = {master_fd_, events, 0};
  int timeout_ms = poll_timeout_ms(timeout);
  bool watch_exit = watch == Watch::output_and_exit && !exited_;
  if (watch_exit && pidfd_ >= 0) {
    fds[count++] = {pidfd_, POLLIN, 0};
  } else if (watch_exit) {
    timeout_ms = std::min(timeout_ms, 10);  // no pidfd: look at the child again soon
  }
  if (count == 0 && !watch_exit) return;  // nothing can happen

  int ready = poll(fds, count, timeout_ms);
  // With events zero there is nothing to read or write, and fds[0] may be the pidfd; callers
  // recheck the child's state and loop until their deadline.
  if (ready <= 0 || events == 0) return;
  short revents = fds[0].revents;
  // POLLHUP and POLLERR also lead to a read, so that the resulting EIO sets output_closed_.
  if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !output_closed_) read_available();
  if ((revents & (POLLOUT | POLLHUP | POLLERR)) != 0) write_pending();
}

void PtySession::send(std::string_view bytes) {
  if (write_failed_) throw std::runtime_error("PtySession::send: the terminal is closed");
  pending_input_.append(bytes);
  write_pending();
  auto end = Clock::now() + std::chrono::seconds(10);
  while (!pending_input_.empty() && !write_failed_) {
    auto now = Clock::now();
    if (now >= end) {
      throw std::runtime_error("PtySession::send: the child did not read its input in time");
    }
    // Only output is watched: reading lets the child move on to reading its input, and each read
    // also flushes pending replies.
    pump(std::chrono::duration_cast<std::chrono::milliseconds>(end - now), Watch::output);
  }
  if (write_failed_) throw std::runtime_error("PtySession::send: the terminal is closed");
}

bool PtySession::wait_until(const std::function<bool()>& pred,
                            std::chrono::milliseconds deadline) {
  auto end = Clock::now() + deadline;
  while (true) {
    // pred() is checked before the first pump, so a predicate that is already true returns true
    // even with a zero deadline.
    if (pred()) return true;
    if (output_closed_) return false;  // the screen cannot change any more
    auto now = Clock::now();
    if (now >= end) return false;
    pump(std::chrono::duration_cast<std::chrono::milliseconds>(end - now), Watch::output);
  }
}

bool PtySession::wait_for_text(std::string_view text, std::chrono::milliseconds deadline) {
  return wait_until([&] { return find_text(text).has_value(); }, deadline);
}

// WNOWAIT leaves the child a zombie, so wait_exit() and release() can still reap it and get its
// status; si_pid stays 0 while the child runs, since info starts zeroed.
bool PtySession::child_has_exited() {
  if (exited_) return true;
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
      info.si_pid == pid_) {
    exited_ = true;
  }
  return exited_;
}

// Two phases: until the child exits, exit and output are both watched up to the deadline; after
// that, output is drained until the slave closes or 2 seconds pass, then the child is reaped. Once
// reaped, the stored status is returned at once.
int PtySession::wait_exit(std::chrono::milliseconds deadline) {
  if (reaped_) return wait_status_;
  auto end = Clock::now() + deadline;
  std::optional<Clock::time_point> drain_end;
  while (true) {
    auto now = Clock::now();
    if (child_has_exited()) {
      // Its output may still be in flight; the slave side closes when the last holder exits.
      if (!drain_end) drain_end = now + std::chrono::seconds(2);
      if (output_closed_ || now >= *drain_end) {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
        wait_status_ = status;
        return wait_status_;
      }
      pump(std::chrono::duration_cast<std::chrono::milliseconds>(*drain_end - now), Watch::output);
    } else {
      // The child is not reaped here, so a later call can wait for it again.
      if (now >= end) return -1;
      pump(std::chrono::duration_cast<std::chrono::milliseconds>(end - now),
           Watch::output_and_exit);
    }
  }
}

Cell PtySession::cell(int column, int row) const {
  if (column < 1 || column > columns_ || row < 1 || row > rows_) {
    throw std::out_of_range("PtySession::cell: no cell at column " + std::to_string(column) +
                            ", row " + std::to_string(row));
  }
  VTermScreenCell raw{};
  // VTermPos takes 0-based {row, column}, the reverse order of this method's 1-based arguments.
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &raw);
  Cell result;
  result.text = cell_text(raw);
  result.width = raw.width;
  result.bold = raw.attrs.bold != 0;
  result.underline = raw.attrs.underline != 0;
  result.blink = raw.attrs.blink != 0;
  result.reverse = raw.attrs.reverse != 0;
  auto convert = [this](VTermColor colour, bool is_default) {
    CellColour out;
    out.is_default = is_default;
    // The palette index is read before conversion, which rewrites the copy as RGB.
    out.index = VTERM_COLOR_IS_INDEXED(&colour) ? colour.indexed.idx : -1;
    vterm_screen_convert_color_to_rgb(screen_, &colour);
    out.red = colour.rgb.red;
    out.green = colour.rgb.green;
    out.blue = colour.rgb.blue;
    return out;
  };
  result.foreground = convert(raw.fg, VTERM_COLOR_IS_DEFAULT_FG(&raw.fg));
  result.background = convert(raw.bg, VTERM_COLOR_IS_DEFAULT_BG(&raw.bg));
  // Default colours report index -1 even when libvterm keeps an index for them.
  if (result.foreground.is_default) result.foreground.index = -1;
  if (result.background.is_default) result.background.index = -1;
  return result;
}

std::string PtySession::row(int row) const {
  if (row < 1 || row > rows_) {
    throw std::out_of_range("PtySession::row: no row " + std::to_string(row));
  }
  std::string text;
  text.reserve(static_cast<std::size_t>(columns_));
  for (int column = 0; column < columns_; ++column) {
    VTermScreenCell raw{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column}, &raw);
    text += cell_text(raw);
  }
  return text;
}

std::string PtySession::screen_text() const {
  std::string text;
  for (int r = 1; r <= rows_; ++r) {
    if (r > 1) text += '\n';
    text += row(r);
  }
  return text;
}

std::optional<std::pair<int, int>> PtySession::find_text(std::string_view text) const {
  for (int r = 1; r <= rows_; ++r) {
    std::string line;
    std::vector<std::size_t> starts;  // byte offset where each cell's text begins
    for (int column = 0; column < columns_; ++column) {
      VTermScreenCell raw{};
      vterm_screen_get_cell(screen_, VTermPos{r - 1, column}, &raw);
      starts.push_back(line.size());
      line += cell_text(raw);
    }
    // An empty text matches at byte 0, giving column 1 of row 1.
    auto at = line.find(text);
    if (at == std::string::npos) continue;
    // The last cell whose start offset is at or before the match is the cell where it begins; for
    // example, in "é  ab" the starts are [0,2,3,4,5] and "ab" at byte 4 maps to index 3, column 4.
    auto cell_index = std::upper_bound(starts.begin(), starts.end(), at) - starts.begin() - 1;
    return std::pair{static_cast<int>(cell_index) + 1, r};
  }
  return std::nullopt;
}

std::pair<int, int> PtySession::cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  // libvterm's 0-based {row, column} becomes 1-based {column, row}.
  return {pos.col + 1, pos.row + 1};
}

void PtySession::resize(int rows, int columns) {
  if (rows <= 0 || columns <= 0) throw std::invalid_argument("PtySession::resize: bad size");
  rows_ = rows;
  columns_ = columns;
  // The emulated screen is resized first; TIOCSWINSZ then makes the kernel send SIGWINCH to the
  // terminal's foreground process group.
  vterm_set_size(vterm_, rows, columns);
  struct winsize size {};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  if (ioctl(master_fd_, TIOCSWINSZ, &size) != 0) throw system_error("TIOCSWINSZ", errno);
}

bool PtySession::terminal_is_sane() const {
  termios modes{};
  // The master reports the pty's line settings, and false is returned when they cannot be read.
  if (tcgetattr(master_fd_, &modes) != 0) return false;
  return (modes.c_lflag & ICANON) != 0 && (modes.c_lflag & ECHO) != 0 &&
         (modes.c_lflag & ISIG) != 0 && (modes.c_iflag & ICRNL) != 0;
}

}  // namespace talvor::test
