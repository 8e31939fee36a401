#pragma once
// The 80x25 screen model. Every byte the program shows lands here first; the terminal display
// and the tests read it back. Cells hold code-page bytes.
//
// Writing moves the cursor right; after column 80 the cursor waits at the end of the row and
// the next character continues on the next row (so an 80-character line followed by a line
// end takes one row). A line end on row 25 scrolls the screen up by one row.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace talvor {

inline constexpr int screen_columns = 80;
inline constexpr int screen_rows = 25;

class Screen {
 public:
  Screen();

  void clear();
  // Moves the cursor; column and row count from 1 and are clamped to the screen.
  void move_to(int column, int row);
  void write(std::string_view bytes);
  void line_end();
  // Removes the character left of the cursor on its row (line input's Backspace).
  void erase_left();

  int column() const { return column_ > screen_columns ? screen_columns : column_; }
  int row() const { return row_; }
  bool at_row_start() const { return column_ == 1; }
  unsigned char cell(int column, int row) const { return line(row)[column - 1]; }
  // The 80 bytes of a row.
  std::string_view row_bytes(int row) const {
    return {reinterpret_cast<const char*>(line(row).data()), screen_columns};
  }
  // A row without its trailing blanks, for tests.
  std::string row_text(int row) const;

  // Counts the display uses to mirror changes cheaply: scrolls and clears since construction.
  std::uint64_t scroll_count() const { return scroll_count_; }
  std::uint64_t clear_count() const { return clear_count_; }

 private:
  using Line = std::array<unsigned char, screen_columns>;
  // The cells of screen row `row` (from 1). The rows are kept as a ring whose top is top_line_,
  // so a scroll moves no cells (a long echo scrolls once per line).
  Line& line(int row) { return cells_[static_cast<std::size_t>((top_line_ + row - 1) % screen_rows)]; }
  const Line& line(int row) const { return cells_[static_cast<std::size_t>((top_line_ + row - 1) % screen_rows)]; }
  void scroll_up();

  std::array<Line, screen_rows> cells_;
  int top_line_ = 0;
  int column_ = 1;  // 81: past the last column, waiting to wrap
  int row_ = 1;
  std::uint64_t scroll_count_ = 0;
  std::uint64_t clear_count_ = 0;
};

}  // namespace talvor
