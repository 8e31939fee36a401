/*
 * Puts the typed-ahead bytes in front of the descriptor's bytes, for both reads the decoder uses.
 */
#include "terminal/keyboard.h"

namespace talvor {

Keyboard::Keyboard(int fd, std::string typed_ahead, const CodePage& code_page, bool is_terminal)
    : source_(fd, std::move(typed_ahead)), decoder_(source_, code_page, is_terminal) {}

int Keyboard::Source::read_byte() {
  if (position_ < ahead_.size()) return static_cast<unsigned char>(ahead_[position_++]);
  return fd_source_.read_byte();
}

int Keyboard::Source::read_byte_within(int timeout_ms) {
  // A typed-ahead byte is returned at once, without waiting.
  if (position_ < ahead_.size()) return static_cast<unsigned char>(ahead_[position_++]);
  return fd_source_.read_byte_within(timeout_ms);
}

}  // namespace talvor
