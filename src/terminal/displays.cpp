#include "terminal/displays.h"

#include "terminal/terminal.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace talvor {

bool FdWriter::drain() {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      buffer_.clear();
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  buffer_.clear();
  return true;
}

// ---- TerminalDisplay ----

TerminalDisplay::TerminalDisplay(int fd, const CodePage& code_page, int terminal_rows, int terminal_columns,
                                 bool (*resized)(int&, int&))
    : out_(fd), code_page_(code_page), resized_(resized) {
  for (auto& row : shown_) row.fill(' ');
  set_terminal_size(terminal_rows, terminal_columns);
  redraw_ = false;  // at start the terminal keeps what the shell showed
}

void TerminalDisplay::set_terminal_size(int terminal_rows, int terminal_columns) {
  if (terminal_columns < minimum_columns || terminal_rows < minimum_rows) {
    too_small_notice_ = window_too_small_text(terminal_columns, terminal_rows);
    notice_shown_ = false;
    out_.buffer() += "\x1b" "7\x1b[r\x1b" "8";  // no scroll region: the notice stands alone
    return;
  }
  too_small_notice_.clear();
  visible_rows_ = std::clamp(terminal_rows, 1, screen_rows);
  // On a taller terminal, row 25 is the bottom of a scroll region so the model scrolls there.
  out_.buffer() += terminal_rows > screen_rows ? "\x1b" "7\x1b[1;25r\x1b" "8" : "\x1b" "7\x1b[r\x1b" "8";
  redraw_ = true;
}

std::string TerminalDisplay::leaving_sequence() { return "\x1b" "7\x1b[r\x1b" "8"; }

void TerminalDisplay::append_glyphs(std::string_view bytes) {
  for (char c : bytes) out_.buffer() += code_page_.glyph(static_cast<unsigned char>(c));
}

void TerminalDisplay::append_move(int column, int row) {
  out_.buffer() += "\x1b[" + std::to_string(row) + ';' + std::to_string(column) + 'H';
}

bool TerminalDisplay::flush(const Screen& screen) {
  int new_rows = 0;
  int new_columns = 0;
  // A stop asked from outside is obeyed here too, so a long scan does not put it off; coming
  // back, the window counts as resized and is drawn whole.
  if (resized_ != nullptr) TerminalSession::obey_stop_and_continue();
  if (resized_ != nullptr && resized_(new_rows, new_columns)) set_terminal_size(new_rows, new_columns);
  std::string& out = out_.buffer();
  if (!too_small_notice_.empty()) {
    // The screen model goes on; the window shows only why it cannot be seen.
    if (!notice_shown_) {
      out += "\x1b[H\x1b[2J" + too_small_notice_;
      notice_shown_ = true;
    }
    return out_.drain();
  }
  int new_offset = std::max(0, screen.row() - visible_rows_);
  if (screen.clear_count() != seen_clears_ || redraw_) {
    redraw_ = false;
    out += "\x1b[H\x1b[2J";
    for (auto& row : shown_) row.fill(' ');
  } else {
    // Mirror the model's scrolls (and a change of the visible rows) with real scrolls.
    long long shift = static_cast<long long>(screen.scroll_count() - seen_scrolls_) + (new_offset - offset_);
    if (shift >= visible_rows_ || -shift >= visible_rows_) {
      out += "\x1b[H\x1b[2J";
      for (auto& row : shown_) row.fill(' ');
    } else if (shift > 0) {
      append_move(1, visible_rows_);
      out.append(static_cast<std::size_t>(shift), '\n');
      auto rows = static_cast<std::size_t>(visible_rows_);
      std::move(shown_.begin() + shift, shown_.begin() + static_cast<long long>(rows), shown_.begin());
      for (auto r = rows - static_cast<std::size_t>(shift); r < rows; ++r) shown_[r].fill(' ');
    } else if (shift < 0) {
      append_move(1, 1);
      for (long long i = 0; i < -shift; ++i) out += "\x1bM";
      auto rows = static_cast<std::size_t>(visible_rows_);
      std::move_backward(shown_.begin(), shown_.begin() + static_cast<long long>(rows) + shift,
                         shown_.begin() + static_cast<long long>(rows));
      for (long long r = 0; r < -shift; ++r) shown_[static_cast<std::size_t>(r)].fill(' ');
    }
  }
  seen_clears_ = screen.clear_count();
  seen_scrolls_ = screen.scroll_count();
  offset_ = new_offset;

  for (int t = 1; t <= visible_rows_; ++t) {
    std::string_view want = screen.row_bytes(t + offset_);
    auto& have = shown_[static_cast<std::size_t>(t - 1)];
    int first = 0;
    while (first < screen_columns && static_cast<unsigned char>(want[first]) == have[first]) ++first;
    if (first == screen_columns) continue;
    int last = screen_columns - 1;
    while (static_cast<unsigned char>(want[last]) == have[last]) --last;
    append_move(first + 1, t);
    append_glyphs(want.substr(first, last - first + 1));
    std::memcpy(have.data() + first, want.data() + first, static_cast<std::size_t>(last - first + 1));
  }
  append_move(screen.column(), screen.row() - offset_);
  return out_.drain();
}

// ---- StreamDisplay ----

void StreamDisplay::new_line() {
  out_.buffer() += '\n';
  column_ = 1;
}

void StreamDisplay::on_clear() {
  if (column_ > 1) new_line();
  positioned_ = false;
  // A screen drawn afresh is shown again, even when it looks as it did last time.
  last_snapshot_.clear();
}

void StreamDisplay::on_move(int /*column*/, int /*row*/) { positioned_ = true; }

void StreamDisplay::on_text(std::string_view bytes) {
  if (positioned_) return;
  std::string& out = out_.buffer();
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (column_ > screen_columns) new_line();
    // Bytes 32..126 show as themselves: a run of them, up to the row's end, goes out at once.
    const std::size_t room = static_cast<std::size_t>(screen_columns + 1 - column_);
    std::size_t run = 0;
    while (run < room && at + run < bytes.size() && bytes[at + run] >= ' ' && bytes[at + run] <= '~') ++run;
    if (run == 0) {
      out += code_page_.glyph(static_cast<unsigned char>(bytes[at]));
      run = 1;
    } else {
      out.append(bytes.data() + at, run);
    }
    at += run;
    column_ += static_cast<int>(run);
  }
  if (out_.buffer().size() >= 1 << 16) {
    // Large outputs (a scan to /dev/null) go out in big blocks; a failure shows at the next flush.
    if (!out_.drain()) failed_ = true;
  }
}

void StreamDisplay::on_line_end() {
  if (!positioned_) new_line();
}

void StreamDisplay::on_erase_left() {
  if (positioned_) return;
  out_.buffer() += "\b \b";
  if (column_ > 1) --column_;
}

bool StreamDisplay::flush(const Screen& screen) {
  if (positioned_) {
    std::string snapshot;
    for (int row = 1; row <= screen.row(); ++row) {
      if (row < screen.row()) {
        snapshot += screen.row_text(row);
        snapshot += '\n';
      } else {
        snapshot += screen.row_bytes(row).substr(0, static_cast<std::size_t>(screen.column() - 1));
      }
    }
    if (snapshot != last_snapshot_) {
      if (column_ > 1) new_line();
      for (char c : snapshot) {
        if (c == '\n') {
          out_.buffer() += '\n';
        } else {
          out_.buffer() += code_page_.glyph(static_cast<unsigned char>(c));
        }
      }
      last_snapshot_ = std::move(snapshot);
    }
    positioned_ = false;
    column_ = screen.column();
  }
  return out_.drain() && !failed_;
}

}  // namespace talvor
