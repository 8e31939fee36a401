#pragma once
// The real keyboard: standard input decoded into keys. Bytes that arrived before the keyboard
// was set up (typed ahead while the terminal answered a query) come first.

#include <string>

#include "terminal/console.h"
#include "terminal/key_decoder.h"

namespace talvor {

class Keyboard : public KeyInput {
 public:
  Keyboard(int fd, std::string typed_ahead, const CodePage& code_page, bool is_terminal);
  int next_key() override { return decoder_.next_key(); }

 private:
  // Hands out the typed-ahead bytes, then reads the descriptor.
  class Source : public ByteSource {
   public:
    Source(int fd, std::string typed_ahead) : fd_source_(fd), ahead_(std::move(typed_ahead)) {}
    int read_byte() override;
    int read_byte_within(int timeout_ms) override;

   private:
    FdByteSource fd_source_;
    std::string ahead_;
    std::size_t position_ = 0;
  };

  Source source_;
  KeyDecoder decoder_;
};

}  // namespace talvor
