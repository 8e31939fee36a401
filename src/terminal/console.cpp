/*
 * Keeps the Screen model as the record of what is shown and mirrors each model operation on the
 * optional Display through its on_* calls. The display is brought up to date by flush, which
 * maybe_flush calls when at least 40 ms have passed and get_key calls before every wait for a key.
 * A failing key source or display ends the program through runtime_error.
 */
#include "terminal/console.h"

#include "process/fatal.h"

namespace talvor {

namespace {
// Long output (a scan, a listing) reaches the terminal at least this often.
constexpr auto flush_interval = std::chrono::milliseconds(40);
// maybe_flush reads the clock only on every 256th operation; the others just count.
constexpr unsigned operations_per_clock_check = 256;
// The longest line a user can type, as on the DOS command line.
constexpr std::size_t line_buffer_length = 127;
}  // namespace

Console::Console(KeyInput& keys, Display* display)
    : keys_(keys), display_(display), last_flush_(std::chrono::steady_clock::now()) {}

void Console::clear() {
  screen_.clear();
  if (display_) display_->on_clear();
  maybe_flush();
}

void Console::move_to(int column, int row) {
  screen_.move_to(column, row);
  // The model clamps the position, so the display gets the clamped cursor, not the raw arguments.
  if (display_) display_->on_move(screen_.column(), screen_.row());
}

void Console::show_text(std::string_view bytes) {
  screen_.write(bytes);
  if (display_) {
    display_->on_text(bytes);
    maybe_flush();
  }
}

void Console::line_end() {
  screen_.line_end();
  if (display_) {
    display_->on_line_end();
    maybe_flush();
  }
}

void Console::maybe_flush() {
  if (display_ == nullptr || ++operations_since_check_ < operations_per_clock_check) return;
  operations_since_check_ = 0;
  if (std::chrono::steady_clock::now() - last_flush_ >= flush_interval) flush();
}

void Console::flush() {
  if (display_ == nullptr) return;
  last_flush_ = std::chrono::steady_clock::now();
  if (!display_->flush(screen_)) runtime_error(runtime_error_screen);
}

int Console::get_key() {
  flush();
  int key = keys_.next_key();
  if (key < 0) runtime_error(runtime_error_keyboard);
  // The mask keeps the result in 0..255 whatever the KeyInput returns.
  return key & 0xFF;
}

std::string Console::read_line(std::size_t max_length) {
  std::string answer;
  for (;;) {
    int key = get_key();
    if (key == enter_key) break;
    if (key == backspace_key) {
      if (!answer.empty()) {
        answer.pop_back();
        screen_.erase_left();
        if (display_) display_->on_erase_left();
      }
      continue;
    }
    // Control characters (and Escape, Ctrl-Z) are not part of a typed answer.
    if (key < 32 || key == 127 || answer.size() >= line_buffer_length) continue;
    answer.push_back(static_cast<char>(key));
    show_text(answer.substr(answer.size() - 1));
  }
  line_end();
  // The answer is cut to max_length only after Enter, so up to 127 characters can show while
  // typing.
  if (answer.size() > max_length) answer.resize(max_length);
  return answer;
}

int ScriptedKeys::next_key() {
  if (position_ >= script_.size()) return -1;
  return static_cast<unsigned char>(script_[position_++]);
}

}  // namespace talvor
