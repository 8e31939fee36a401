#include "terminal/screen.h"

#include <algorithm>
#include <cstring>

namespace talvor {

Screen::Screen() {
  for (auto& row : cells_) row.fill(' ');
}

void Screen::clear() {
  for (auto& row : cells_) row.fill(' ');
  column_ = 1;
  row_ = 1;
  ++clear_count_;
}

void Screen::move_to(int column, int row) {
  column_ = std::clamp(column, 1, screen_columns);
  row_ = std::clamp(row, 1, screen_rows);
}

void Screen::scroll_up() {
  std::memmove(&cells_[0], &cells_[1], sizeof(cells_[0]) * (screen_rows - 1));
  cells_[screen_rows - 1].fill(' ');
  ++scroll_count_;
}

void Screen::line_end() {
  column_ = 1;
  if (row_ == screen_rows) {
    scroll_up();
  } else {
    ++row_;
  }
}

void Screen::write(std::string_view bytes) {
  for (char c : bytes) {
    if (column_ > screen_columns) line_end();
    cells_[row_ - 1][column_ - 1] = static_cast<unsigned char>(c);
    ++column_;
  }
}

void Screen::erase_left() {
  if (column_ > 1) {
    --column_;
  } else if (row_ > 1) {
    --row_;
    column_ = screen_columns;
  } else {
    return;
  }
  cells_[row_ - 1][column_ - 1] = ' ';
}

std::string Screen::row_text(int row) const {
  std::string_view bytes = row_bytes(row);
  std::size_t end = bytes.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? std::string_view{} : bytes.substr(0, end + 1));
}

}  // namespace talvor
