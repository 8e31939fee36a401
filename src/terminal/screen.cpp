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
  // The top row leaves and becomes the new, empty bottom row.
  top_line_ = (top_line_ + 1) % screen_rows;
  line(screen_rows).fill(' ');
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
  // As much as the row holds at a time; past column 80 the text goes on on the next row.
  while (!bytes.empty()) {
    if (column_ > screen_columns) line_end();
    const std::size_t room = static_cast<std::size_t>(screen_columns + 1 - column_);
    const std::size_t part = std::min(bytes.size(), room);
    std::memcpy(line(row_).data() + (column_ - 1), bytes.data(), part);
    column_ += static_cast<int>(part);
    bytes.remove_prefix(part);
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
  line(row_)[static_cast<std::size_t>(column_ - 1)] = ' ';
}

std::string Screen::row_text(int row) const {
  std::string_view bytes = row_bytes(row);
  std::size_t end = bytes.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? std::string_view{} : bytes.substr(0, end + 1));
}

}  // namespace talvor
