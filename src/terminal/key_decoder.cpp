#include "terminal/key_decoder.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>

#include "process/termination.h"
#include "text/utf8.h"

namespace talvor {

// ---- FdByteSource ----

FdByteSource::FdByteSource(int fd) : fd_(fd) {}

bool FdByteSource::fill() {
  for (;;) {
    // Wait first, so a termination signal ends a blocked key read (see termination.h).
    if (wait_readable(fd_, -1) < 0 && errno != EINTR) break;
    const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
    if (n > 0) {
      begin_ = 0;
      end_ = static_cast<std::size_t>(n);
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    break;  // end of input, or a read error
  }
  ended_ = true;
  return false;
}

int FdByteSource::read_byte() {
  if (begin_ == end_ && (ended_ || !fill())) return -1;
  return buffer_[begin_++];
}

int FdByteSource::read_byte_within(int timeout_ms) {
  if (begin_ < end_) return buffer_[begin_++];
  if (ended_) return -1;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    const int ready = wait_readable(fd_, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (ready > 0) break;
    if (ready == 0) return -2;
    if (errno != EINTR) {
      ended_ = true;
      return -1;
    }
  }
  // Readable, hung up or in error: read(2) tells which.
  return read_byte();
}

// ---- KeyDecoder ----

KeyDecoder::KeyDecoder(ByteSource& source, const CodePage& code_page, bool is_terminal)
    : source_(source), code_page_(code_page), is_terminal_(is_terminal) {}

int KeyDecoder::take_byte() {
  if (pending_ != no_byte) {
    const int b = pending_;
    pending_ = no_byte;
    return b;
  }
  if (ended_) return -1;
  const int b = source_.read_byte();
  if (b < 0) {
    ended_ = true;
    return -1;
  }
  return b;
}

int KeyDecoder::next_key() {
  for (;;) {
    const int b = take_byte();
    const bool after_cr = after_cr_;
    after_cr_ = false;
    if (b < 0) return key_end_of_input;
    if (b == '\r') {
      after_cr_ = true;
      return key_enter;
    }
    if (b == '\n') {
      if (after_cr) continue;
      return key_enter;
    }
    if (b == 127 || b == 8) return key_backspace;
    if (b == key_escape) {
      const int key = decode_escape();
      if (key != dropped) return key;
      continue;
    }
    if (b < 0x80) return b;
    const int key = decode_utf8(b);
    if (key != dropped) return key;
  }
}

int KeyDecoder::decode_escape() {
  int next = 0;
  if (pending_ != no_byte || !is_terminal_) {
    next = take_byte();
  } else if (ended_) {
    next = -1;
  } else {
    next = source_.read_byte_within(escape_wait_ms);
    if (next == -2) return key_escape;  // a lone Escape key
    if (next < 0) ended_ = true;
  }
  if (next < 0) return key_escape;  // the end of input follows on the next call

  if (next == '[') {
    skip_control_sequence();  // if cut off, ended_ is set and the caller sees the end next
    return dropped;
  }
  if (next == 'O') {
    const int b = take_byte();
    if (b >= 0 && (b < 0x20 || b > 0x7E)) push_back(b);
    return dropped;
  }
  push_back(next);
  return key_escape;
}

bool KeyDecoder::skip_control_sequence() {
  int b = take_byte();
  if (b == '[') {
    // The Linux console's function keys: ESC [ [ A .. ESC [ [ E.
    b = take_byte();
    if (b < 0) return false;
    if (b < 0x20 || b > 0x7E) push_back(b);
    return true;
  }
  for (;;) {
    if (b < 0) return false;
    if (b >= 0x40 && b <= 0x7E) return true;  // the final byte
    if (b < 0x20 || b > 0x7E) {              // cannot belong to the sequence
      push_back(b);
      return true;
    }
    b = take_byte();  // a parameter or intermediate byte
  }
}

int KeyDecoder::decode_utf8(int lead) {
  const int length = utf8_length(static_cast<unsigned char>(lead));
  if (length < 2) return dropped;  // a stray continuation byte, or a byte that never begins UTF-8
  std::string sequence(1, static_cast<char>(lead));
  while (static_cast<int>(sequence.size()) < length) {
    const int b = take_byte();
    if (b < 0) return key_end_of_input;
    if (!is_utf8_continuation(static_cast<unsigned char>(b))) {
      push_back(b);  // truncated: the byte starts the next key
      return dropped;
    }
    sequence.push_back(static_cast<char>(b));
  }
  const std::optional<char32_t> code_point = decode_utf8_character(sequence);
  if (!code_point) return dropped;  // overlong, a surrogate or beyond U+10FFFF
  const int byte = code_page_.byte_for(*code_point);
  return byte >= 0 ? byte : dropped;
}

}  // namespace talvor
