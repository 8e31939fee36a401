// Keyboard input: turns the raw bytes on standard input (a terminal in raw mode, or a pipe) into
// the single-byte keys a DOS program would get.
#pragma once

#include <array>
#include <cstddef>

#include "text/codepage.h"

namespace talvor {

// Where raw input bytes come from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Next byte (0..255), waiting as long as needed; -1 at end of input or on a read error.
  virtual int read_byte() = 0;
  // Next byte if one arrives within timeout_ms, else -2 (nothing yet); -1 at end of input or on
  // a read error.
  virtual int read_byte_within(int timeout_ms) = 0;
};

// Reads a file descriptor with read(2) (never stdio), in blocks of up to 4096 bytes; bytes
// already buffered are handed out without a system call. Every wait goes through
// wait_readable, so a recorded termination signal ends the program there (termination.h);
// other interrupted calls (EINTR) are retried.
// Once end of input or a read error is seen, every later call gives -1.
// Does not own the descriptor: it is neither closed nor has its modes changed.
class FdByteSource : public ByteSource {
 public:
  explicit FdByteSource(int fd);
  FdByteSource(const FdByteSource&) = delete;
  FdByteSource& operator=(const FdByteSource&) = delete;

  int read_byte() override;
  int read_byte_within(int timeout_ms) override;

 private:
  // Reads one block into the buffer; false at end of input or on an error (then ended_ is set).
  bool fill();

  int fd_;
  bool ended_ = false;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::array<unsigned char, 4096> buffer_{};
};

inline constexpr int key_end_of_input = -1;
inline constexpr int key_enter = 13;
inline constexpr int key_backspace = 8;
inline constexpr int key_escape = 27;
inline constexpr int key_ctrl_z = 26;

// How long a terminal is given to send the rest of an escape sequence after ESC.
inline constexpr int escape_wait_ms = 50;

// Decodes keys from a ByteSource. next_key rules:
//   - CR gives key_enter; LF gives key_enter too, except a LF directly after a CR (CR LF is one
//     Enter) is swallowed.
//   - DEL (127) and BS (8) give key_backspace.
//   - Other control bytes (NUL, Ctrl-C, Tab, Ctrl-Z, ...) are delivered as they are.
//   - ESC '[' starts a CSI: parameter bytes 0x30-0x3F, intermediate bytes 0x20-0x2F, one final
//     byte 0x40-0x7E; the whole sequence is dropped (arrows, function keys, paste markers ...).
//     The Linux console's "ESC [ [ letter" function keys are dropped too.
//     ESC 'O' (SS3) and the one byte after it are dropped.
//     A byte that cannot belong to a sequence (a control byte, DEL, 0x80-0xFF) ends it early:
//     what was read is dropped and that byte is decoded as input of its own.
//     ESC followed by any other byte delivers key_escape, then that byte is decoded normally.
//     On a terminal, ESC with nothing after it within escape_wait_ms delivers key_escape.
//     ESC at end of input delivers key_escape, then key_end_of_input.
//     A sequence cut off by end of input is dropped, then key_end_of_input.
//   - UTF-8: a whole multi-byte character is assembled and mapped with code_page.byte_for; a
//     character the code page lacks, invalid or truncated UTF-8 (overlong forms and surrogates
//     included) and a lone byte 0x80-0xFF are dropped, and decoding goes on with the next key.
// After end of input every call gives key_end_of_input without reading the source again.
// Only a terminal's source is ever asked with read_byte_within; a pipe is read with read_byte.
class KeyDecoder {
 public:
  // is_terminal: the source is an interactive terminal (a lone Escape is told apart from a
  // sequence by a short wait for the next byte); for a pipe the next byte is simply read.
  // Keeps references to source and code_page; both must outlive the decoder.
  KeyDecoder(ByteSource& source, const CodePage& code_page, bool is_terminal);

  // The next key as a byte 0..255, or key_end_of_input.
  int next_key();

 private:
  static constexpr int no_byte = -3;
  static constexpr int dropped = -4;

  // The next raw byte (a pushed-back one first), waiting as long as needed; -1 at end of input.
  int take_byte();
  // The key after an ESC that has been read, or `dropped`.
  int decode_escape();
  // Reads a CSI body after "ESC [" up to and including its final byte; false if it was cut off
  // by end of input.
  bool skip_control_sequence();
  // The key for a UTF-8 character whose lead byte has been read, or `dropped`, or
  // key_end_of_input.
  int decode_utf8(int lead);
  // The byte ended a sequence early: it will be decoded as input of its own.
  void push_back(int byte) { pending_ = byte; }

  ByteSource& source_;
  const CodePage& code_page_;
  bool is_terminal_;
  int pending_ = no_byte;
  bool after_cr_ = false;
  bool ended_ = false;
};

}  // namespace talvor
