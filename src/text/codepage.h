// The DOS code page: the program keeps single bytes everywhere, the terminal speaks UTF-8.
// A CodePage translates in both directions: a byte to the UTF-8 text that shows it on the screen,
// and a typed Unicode code point back to the byte.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvor {

// A control character of the code page and of ASCII: 0 to 31 and 127. Stored names and
// descriptions hold a blank in its place, and text shown raw never holds one.
constexpr bool is_control_byte(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }
// c, or a blank for a control character.
constexpr char blank_if_control(char c) { return is_control_byte(static_cast<unsigned char>(c)) ? ' ' : c; }
// text for a message: each control character (C0, and C1 written as UTF-8) as \xNN for each of
// its bytes, so no terminal takes it for a command and the message stays one line.
std::string escaped_controls(std::string_view text);

class CodePage {
 public:
  // Builds the tables for code page 850 or 437; any other number gives 850.
  // Bytes 128..255 are translated once each with the system's iconv ("CP850"/"CP437" to "UTF-8").
  // Should iconv lack the code page (or fail for a byte), that byte shows as "?" and byte_for
  // never returns it.
  explicit CodePage(int number);

  // The code page actually built: 850 or 437.
  int number() const { return number_; }

  // UTF-8 text that shows byte b on the screen, never empty:
  //   0        a blank (" ");
  //   1..31    the DOS screen glyphs (☺ ☻ ♥ ... ▲ ▼);
  //   32..126  the ASCII character itself;
  //   127      ⌂;
  //   128..255 the code page's character.
  // The view stays valid as long as this CodePage lives.
  std::string_view glyph(unsigned char b) const;

  // The byte for a typed Unicode code point: 32..126 give themselves, a character the code page
  // holds at 128..255 gives that byte; anything else (control characters, the screen glyphs of
  // 1..31 and 127 included) gives -1. A binary search over 128 entries at most.
  int byte_for(char32_t code_point) const;

  // The capital of byte b as the code page holds it: a to z give A to Z, a small accented
  // letter its capital where the code page has one (850: é 0x82 gives É 0x90); every other byte
  // stays. The way a FAT disk stores names and the program folds typed names and codes.
  unsigned char upper(unsigned char b) const { return upper_[b]; }

 private:
  static constexpr std::size_t max_glyph_bytes = 4;

  void set_glyph(unsigned char b, std::string_view utf8);

  int number_;
  std::array<char, 256 * max_glyph_bytes> glyph_bytes_{};
  std::array<unsigned char, 256> glyph_sizes_{};
  // (code point, byte) for the bytes 128..255, sorted by code point.
  std::vector<std::pair<char32_t, unsigned char>> high_bytes_;
  std::array<unsigned char, 256> upper_{};
};

// The code page number a TALVOR_CODEPAGE setting asks for: "437" gives 437; null (unset),
// "850" or anything else gives 850.
int code_page_number_for(const char* setting);

// The code page chosen by the environment variable TALVOR_CODEPAGE, built on first use
// (thread-safe); later changes to the environment are not seen.
const CodePage& active_code_page();

}  // namespace talvor
