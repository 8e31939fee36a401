/*
 * Tests key decoding and byte reading. ScriptedSource replays input bytes in chunks, with a pause
 * reported at each chunk boundary. decode_all runs a KeyDecoder over a source until end of input.
 * The table of cases runs twice: once as a pipe, where no timed read is allowed, and once as a
 * terminal that receives everything in one chunk. Further tests check how Escape is split by
 * timing, that end of input is final, and FdByteSource and the decoder on a real pipe.
 */
#include "terminal/key_decoder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

namespace talvor {
namespace {

using namespace std::string_literals;

// Plays back a script of input bytes. The script is split into chunks of bytes that arrive
// together; between two chunks a terminal sees a pause (read_byte_within gives -2 once), while a
// blocking read_byte simply waits through it. When the script is exhausted, read_byte gives -1
// and read_byte_within gives -2 if more is to come (a terminal still open), else -1.
class ScriptedSource : public ByteSource {
 public:
  explicit ScriptedSource(const std::vector<std::string>& chunks, bool more_to_come = false)
      : more_to_come_(more_to_come) {
    for (const std::string& chunk : chunks) {
      // A pause is recorded at each boundary between chunks but never before the first chunk. For
      // example, {"\x1b", "[A"} puts a pause at position 1. An empty chunk adds no new position,
      // because the set drops the duplicate.
      if (!bytes_.empty()) pauses_.insert(bytes_.size());
      bytes_ += chunk;
    }
  }

  int read_byte() override {
    ++reads;
    // A blocking read waits through a pause, so it removes the pause here; a later timed read at
    // the same spot then does not see it.
    pauses_.erase(position_);
    if (position_ == bytes_.size()) return -1;
    return static_cast<unsigned char>(bytes_[position_++]);
  }

  int read_byte_within(int timeout_ms) override {
    ++timed_reads;
    last_timeout_ms = timeout_ms;
    // Each pause is reported once: erase returns 1 the first time and 0 after that. The same read
    // then goes on to deliver the byte.
    if (pauses_.erase(position_) > 0) return -2;
    // Running out of bytes means a pause while the terminal is still open, and end of input
    // otherwise.
    if (position_ == bytes_.size()) return more_to_come_ ? -2 : -1;
    return static_cast<unsigned char>(bytes_[position_++]);
  }

  // These counters are public so tests can check that a pipe is never read with a timeout, and
  // which wait the decoder used.
  int reads = 0;
  int timed_reads = 0;
  int last_timeout_ms = 0;

 private:
  std::string bytes_;
  std::set<std::size_t> pauses_;
  std::size_t position_ = 0;
  bool more_to_come_;
};

// Every key up to the end of input (which is not included).
std::vector<int> decode_all(ByteSource& source, bool is_terminal, int page = 850) {
  const CodePage code_page(page);
  KeyDecoder decoder(source, code_page, is_terminal);
  std::vector<int> keys;
  for (int key = decoder.next_key(); key != key_end_of_input; key = decoder.next_key()) {
    keys.push_back(key);
    // The loop stops at 101 keys, so a decoder that keeps returning keys fails the comparison
    // instead of hanging the test.
    if (keys.size() > 100) break;  // a decoder that never ends
  }
  return keys;
}

struct DecodeCase {
  const char* name;
  std::string input;
  std::vector<int> keys;
  // Only the 437 cases set this field; all other cases use page 850.
  int page = 850;
};

// Cases that decode the same from a pipe and from a terminal that sends everything at once.
const DecodeCase decode_cases[] = {
    {"ascii", "aZ ~", {'a', 'Z', ' ', '~'}},
    {"cr", "a\r", {'a', key_enter}},
    {"lf", "\n", {key_enter}},
    {"cr lf is one enter", "a\r\nb", {'a', key_enter, 'b'}},
    {"cr cr lf", "\r\r\n", {key_enter, key_enter}},
    {"lf lf", "\n\n", {key_enter, key_enter}},
    {"lf cr", "\n\r", {key_enter, key_enter}},
    {"lf not directly after cr", "\rx\n", {key_enter, 'x', key_enter}},
    {"lf after cr and a dropped arrow", "\r\x1b[A\n", {key_enter, key_enter}},
    {"del and bs", "\x7f\x08", {key_backspace, key_backspace}},
    {"other controls as they are", "\x03\t\x1a\x00\x1f"s, {3, 9, key_ctrl_z, 0, 31}},
    {"arrows", "\x1b[A\x1b[B\x1b[C\x1b[Dx", {'x'}},
    {"csi with parameters", "\x1b[1;5Ax", {'x'}},
    {"function key", "\x1b[15~x", {'x'}},
    {"csi with intermediate", "\x1b[2 qx", {'x'}},
    {"bracketed paste", "\x1b[200~hi\x1b[201~", {'h', 'i'}},
    {"ss3 f1", "\x1bOPx", {'x'}},
    {"linux console f1", "\x1b[[Ax", {'x'}},
    {"linux console key cut by a control byte", "\x1b[[\r", {key_enter}},
    {"esc then letters", "\x1b" "bq", {key_escape, 'b', 'q'}},
    {"esc esc arrow", "\x1b\x1b[A", {key_escape}},
    {"esc then enter", "\x1b\r", {key_escape, key_enter}},
    {"esc at end", "a\x1b", {'a', key_escape}},
    {"csi cut off", "a\x1b[1;", {'a'}},
    {"csi start cut off", "\x1b[", {}},
    {"ss3 cut off", "\x1bO", {}},
    {"csi ended by a control byte", "\x1b[1\rx", {key_enter, 'x'}},
    {"csi ended by esc", "\x1b[1\x1b[Bz", {'z'}},
    {"csi ended by utf-8", "\x1b[1\xc3\xa9", {0x82}},
    {"ss3 ended by a control byte", "\x1bO\r", {key_enter}},
    {"utf-8 two bytes", "\xc3\xa9\xc3\x9f", {0x82, 0xE1}},
    {"utf-8 three bytes", "\xe2\x96\x91\xe2\x94\x80", {0xB0, 0xC4}},
    {"euro not in 850", "\xe2\x82\xacx", {'x'}},
    {"emoji not in 850", "\xf0\x9f\x98\x80x", {'x'}},
    {"cent under 437", "\xc2\xa2", {0x9B}, 437},
    {"o slash not in 437", "\xc3\xb8x", {'x'}, 437},
    {"c1 control", "\xc2\x85x", {'x'}},
    {"lone latin-1 byte", "\xe9x", {'x'}},
    {"stray continuation", "\xa9x", {'x'}},
    {"truncated by ascii", "\xc3x", {'x'}},
    {"truncated by a new character", "\xe2\x82\xc3\xa9", {0x82}},
    {"truncated by the end", "x\xe2\x82", {'x'}},
    {"overlong two bytes", "\xc0\xafx", {'x'}},
    {"overlong three bytes", "\xe0\x80\xafx", {'x'}},
    {"surrogate", "\xed\xa0\x80x", {'x'}},
    {"beyond unicode", "\xf4\x90\x80\x80x", {'x'}},
    {"byte never in utf-8", "\xff\xf5x", {'x'}},
};

TEST(KeyDecoder, DecodesPipedInput) {
  for (const DecodeCase& c : decode_cases) {
    ScriptedSource source({c.input});
    // Each case arrives as one chunk with is_terminal false.
    EXPECT_EQ(decode_all(source, false, c.page), c.keys) << c.name;
    EXPECT_EQ(source.timed_reads, 0) << c.name << ": a pipe must not be read with a timeout";
  }
}

// Everything comes in one chunk, so no pause ever occurs. A terminal must then decode exactly as a
// pipe does.
TEST(KeyDecoder, DecodesTerminalInputThatArrivesAtOnce) {
  for (const DecodeCase& c : decode_cases) {
    ScriptedSource source({c.input});
    EXPECT_EQ(decode_all(source, true, c.page), c.keys) << c.name;
  }
}

TEST(KeyDecoder, TerminalTellsALoneEscapeByThePauseAfterIt) {
  // Pauses fall at positions 1, 3 and 6. The first Escape is followed by a pause, so it becomes
  // key_escape, and "[A" then arrives as two plain characters. The second arrow arrives whole and
  // is dropped.
  ScriptedSource terminal({"\x1b", "[A", "\x1b[B", "x"});
  EXPECT_EQ(decode_all(terminal, true), (std::vector<int>{key_escape, '[', 'A', 'x'}));
  EXPECT_EQ(terminal.last_timeout_ms, escape_wait_ms);

  // The same bytes from a pipe: no pause counts, both arrows are dropped.
  ScriptedSource pipe({"\x1b", "[A", "\x1b[B", "x"});
  EXPECT_EQ(decode_all(pipe, false), (std::vector<int>{'x'}));
}

TEST(KeyDecoder, TerminalDeliversEscapeWhileMoreMayCome) {
  // After the Escape, the timed read gets -2 because the input is still open. The decoder must
  // settle on key_escape after exactly one timed read.
  ScriptedSource source({"\x1b"}, /*more_to_come=*/true);
  const CodePage code_page(850);
  KeyDecoder decoder(source, code_page, true);
  EXPECT_EQ(decoder.next_key(), key_escape);
  EXPECT_EQ(source.timed_reads, 1);
}

TEST(KeyDecoder, EndOfInputIsFinal) {
  ScriptedSource source({"a"});
  const CodePage code_page(850);
  KeyDecoder decoder(source, code_page, false);
  EXPECT_EQ(decoder.next_key(), 'a');
  EXPECT_EQ(decoder.next_key(), key_end_of_input);
  // Once the end has been seen, a later next_key must not touch the source again, so the read
  // count stays the same.
  const int reads = source.reads;
  EXPECT_EQ(decoder.next_key(), key_end_of_input);
  EXPECT_EQ(source.reads, reads);
}

TEST(KeyDecoder, EscapeAtEndOfTerminalInputIsFollowedByTheEnd) {
  ScriptedSource source({"\x1b"});
  const CodePage code_page(850);
  KeyDecoder decoder(source, code_page, true);
  // Here the timed read after the Escape gets -1, because nothing more is to come.
  EXPECT_EQ(decoder.next_key(), key_escape);
  EXPECT_EQ(decoder.next_key(), key_end_of_input);
  EXPECT_EQ(decoder.next_key(), key_end_of_input);
}

// A pipe whose ends are closed by the fixture.
class FdByteSourceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::pipe(fds_), 0); }
  void TearDown() override {
    close_writer();
    ::close(fds_[0]);
  }
  void write_all(const std::string& bytes) {
    ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void close_writer() {
    // Setting the descriptor to -1 lets TearDown skip a writer that the test has already closed.
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }
  int reader() const { return fds_[0]; }

 private:
  int fds_[2] = {-1, -1};
};

TEST_F(FdByteSourceTest, ReadsWaitsAndEnds) {
  FdByteSource source(reader());
  write_all("ab");
  EXPECT_EQ(source.read_byte(), 'a');
  EXPECT_EQ(source.read_byte_within(0), 'b');
  // The pipe is empty but still open. Both a zero wait and a 20 ms wait give -2 (nothing yet), not
  // -1.
  EXPECT_EQ(source.read_byte_within(0), -2);
  EXPECT_EQ(source.read_byte_within(20), -2);
  write_all("\xff");
  // Byte 0xFF comes back as 255, so a data byte is never mistaken for -1.
  EXPECT_EQ(source.read_byte_within(1000), 0xFF);
  close_writer();
  EXPECT_EQ(source.read_byte_within(1000), -1);
  EXPECT_EQ(source.read_byte(), -1);
}

TEST_F(FdByteSourceTest, RefillsAcrossBlocks) {
  std::string bytes;
  // 7 and 256 share no factor, so i * 7 % 256 covers every byte value, 0xFF included. 10000 bytes
  // are read one at a time until the end.
  for (int i = 0; i < 10000; ++i) bytes += static_cast<char>(i * 7 % 256);
  write_all(bytes);
  close_writer();
  FdByteSource source(reader());
  std::string read;
  for (int b = source.read_byte(); b >= 0; b = source.read_byte()) read += static_cast<char>(b);
  EXPECT_EQ(read, bytes);
}

TEST_F(FdByteSourceTest, DecoderOverARealDescriptor) {
  FdByteSource source(reader());
  const CodePage code_page(850);
  KeyDecoder decoder(source, code_page, /*is_terminal=*/true);
  write_all("\x1b");  // nothing follows within the wait: a lone Escape
  EXPECT_EQ(decoder.next_key(), key_escape);
  // The arrow is dropped, "\r\n" is one Enter, and "é" in UTF-8 becomes byte 0x82 in page 850.
  write_all("\x1b[Ax\r\n\xc3\xa9");
  EXPECT_EQ(decoder.next_key(), 'x');
  EXPECT_EQ(decoder.next_key(), key_enter);
  EXPECT_EQ(decoder.next_key(), 0x82);
  close_writer();
  EXPECT_EQ(decoder.next_key(), key_end_of_input);
}

}  // namespace
}  // namespace talvor
