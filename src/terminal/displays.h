#pragma once
// The two real displays of the screen model.
//
// TerminalDisplay draws the model on a VT100-style terminal in UTF-8: the model's 80x25 screen
// stands in the terminal's top-left corner. At every flush it mirrors the model's scrolls with
// real scrolls and redraws only the cells that changed. On a terminal of 24 rows the visible
// rows follow the cursor, so row 25 shows when the cursor is on it.
//
// StreamDisplay writes the same text and line ends without escape sequences, for output that
// is not a terminal (a pipe, a file, /dev/null).

#include <array>
#include <cstdint>
#include <string>

#include "text/codepage.h"
#include "terminal/console.h"

namespace talvor {

// Buffered writes to a file descriptor; not owned.
class FdWriter {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  std::string& buffer() { return buffer_; }
  // Writes the whole buffer; false when the descriptor refuses it.
  [[nodiscard]] bool drain();

 private:
  int fd_;
  std::string buffer_;
};

class TerminalDisplay : public Display {
 public:
  // terminal_rows, terminal_columns: the window's size at start (80x24 or more). resized, when
  // given, is asked at every flush and gives the new size after the window changed size.
  // While the window is smaller than 80x24 it shows only a one-line notice saying so; once it
  // is large enough again, the screen is drawn afresh.
  TerminalDisplay(int fd, const CodePage& code_page, int terminal_rows, int terminal_columns = screen_columns,
                  bool (*resized)(int& rows, int& columns) = nullptr);
  bool flush(const Screen& screen) override;
  // The bytes that leave the terminal as the shell expects it (scroll region reset).
  static std::string leaving_sequence();

 private:
  void append_glyphs(std::string_view bytes);
  void append_move(int column, int row);
  // Fits the screen to a new window size; everything is drawn afresh, or the notice shown.
  void set_terminal_size(int terminal_rows, int terminal_columns);

  FdWriter out_;
  const CodePage& code_page_;
  bool (*resized_)(int&, int&);
  std::string too_small_notice_;  // empty while the window is large enough
  bool notice_shown_ = false;
  int visible_rows_ = screen_rows;
  bool redraw_ = false;  // the terminal's contents are unknown: clear it and draw it all
  int offset_ = 0;  // model row = terminal row + offset_
  std::uint64_t seen_scrolls_ = 0;
  std::uint64_t seen_clears_ = 0;
  std::array<std::array<unsigned char, screen_columns>, screen_rows> shown_;
};

class StreamDisplay : public Display {
 public:
  StreamDisplay(int fd, const CodePage& code_page) : out_(fd), code_page_(code_page) {}
  void on_clear() override;
  void on_move(int column, int row) override;
  void on_text(std::string_view bytes) override;
  void on_line_end() override;
  void on_erase_left() override;
  bool flush(const Screen& screen) override;

 private:
  void new_line();

  FdWriter out_;
  const CodePage& code_page_;
  bool failed_ = false;
  // A screen drawn by cursor moves (the menu) is written as a whole at the next flush, rows
  // up to the cursor; plain running text is written as it comes.
  bool positioned_ = false;
  std::string last_snapshot_;
  int column_ = 1;
};

}  // namespace talvor
