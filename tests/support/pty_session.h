// Runs a program in a pseudo-terminal and renders what it writes through libvterm, so that
// end-to-end tests can read the screen back cell by cell, as a user would see it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace talvor::test {

struct PtyOptions {
  std::vector<std::string> args;                                 // argv[1..]
  std::vector<std::pair<std::string, std::string>> env;          // extra/overridden variables
  std::string working_directory;                                 // empty: inherit
  int rows = 25, columns = 80;
};

// One colour of a cell as the terminal holds it.
struct CellColour {
  bool is_default = true;  // the terminal's default foreground/background
  int index = -1;          // palette index (0-15 for the classic 16 colours); -1 if default or RGB
  std::uint8_t red = 0, green = 0, blue = 0;  // always filled in, palette resolved
};

struct Cell {
  std::string text;  // UTF-8; " " for an empty cell
  int width = 1;     // 2 for the first cell of a double-width character
  bool bold = false, underline = false, blink = false, reverse = false;
  CellColour foreground, background;
};

class PtySession {
 public:
  // forkpty + exec. The child gets TERM=xterm (unless options.env overrides it), the window
  // size from options, and no inherited LINES/COLUMNS (unless options.env sets them).
  // `program` without a '/' is looked up in PATH. Throws std::runtime_error when the pty cannot
  // be created, the program is not found, or chdir/exec fails in the child.
  explicit PtySession(const std::string& program, const PtyOptions& options = {});
  ~PtySession();  // kills the child (and its process group) if still running, reaps it, closes fds

  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;
  PtySession(PtySession&&) = delete;
  PtySession& operator=(PtySession&&) = delete;

  // Writes to the master (what the user types). Keeps reading the child's output while the
  // input queue is full. Throws std::runtime_error if the bytes cannot be delivered within
  // 10 seconds or the master refuses them. After the child has gone the kernel may still
  // accept the bytes silently, so a send that does not throw proves nothing about delivery.
  void send(std::string_view bytes);

  // Pumps the child's output into the terminal until pred() is true or the deadline passes.
  // pred() is re-evaluated after every chunk of output. Returns pred()'s last value; returns
  // at once once the child's side has closed, since the screen can no longer change.
  bool wait_until(const std::function<bool()>& pred,
                  std::chrono::milliseconds deadline = std::chrono::seconds(10));
  // `text` anywhere on the screen, within one row.
  bool wait_for_text(std::string_view text,
                     std::chrono::milliseconds deadline = std::chrono::seconds(10));

  // 1-based row: one character per cell (`columns` of them; the second half of a wide character
  // adds none), UTF-8, a blank for an empty cell. Throws std::out_of_range for a bad row.
  std::string row(int row) const;
  std::string screen_text() const;                // all rows joined by '\n'
  std::pair<int, int> cursor() const;             // 1-based {column, row}
  bool cursor_visible() const { return cursor_visible_; }
  // 1-based cell; throws std::out_of_range outside the screen.
  Cell cell(int column, int row) const;
  // First occurrence of `text` within a row, scanning top to bottom: 1-based {column, row}.
  std::optional<std::pair<int, int>> find_text(std::string_view text) const;
  int rows() const { return rows_; }
  int columns() const { return columns_; }

  // Changes the window size (the child gets SIGWINCH) and the emulated screen with it.
  void resize(int rows, int columns);

  // Waits until the child has exited, pumping output meanwhile (until its side of the terminal
  // closes, so the screen holds everything it wrote). Returns the wait status (use WIFEXITED,
  // WEXITSTATUS, ...), or -1 if it is still running when the deadline passes.
  int wait_exit(std::chrono::milliseconds deadline = std::chrono::seconds(10));

  // tcgetattr on the master: ICANON, ECHO, ICRNL and ISIG are all set. Meant for after exit.
  bool terminal_is_sane() const;

  const std::string& raw_output() const { return raw_output_; }  // every byte the child wrote
  pid_t pid() const { return pid_; }

 private:
  friend struct PtySessionCallbacks;
  enum class Watch { output, output_and_exit };
  // One poll() round of at most `timeout`: writes pending input, reads available output.
  void pump(std::chrono::milliseconds timeout, Watch watch);
  void read_available();
  void write_pending();
  bool child_has_exited();  // does not reap
  void release();           // kills and reaps the child if needed, frees everything
  void append_reply(const char* bytes, std::size_t length);
  void set_cursor_visible(bool visible) { cursor_visible_ = visible; }

  pid_t pid_ = -1;
  int master_fd_ = -1;
  int pidfd_ = -1;  // -1 if pidfd_open is unavailable: exit is then checked every few ms
  int rows_, columns_;
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  bool cursor_visible_ = true;
  bool output_closed_ = false;  // read() gave EIO/0: every slave fd is closed
  bool write_failed_ = false;
  bool exited_ = false;         // the child is a zombie, not yet reaped
  bool reaped_ = false;
  int wait_status_ = -1;
  std::string pending_input_;   // bytes for the master: send() and the terminal's replies
  std::string raw_output_;
};

// A screen row without its trailing blanks.
inline std::string trimmed(std::string row) {
  row.erase(row.find_last_not_of(' ') + 1);
  return row;
}

}  // namespace talvor::test
