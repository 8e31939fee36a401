#pragma once
// The one UTF-8 decoder of the program, strict: an overlong form, a surrogate, a code point
// above U+10FFFF, a stray continuation byte or a cut-off sequence is not a character. Keys,
// command-line words, host names and disk names are all decoded here.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace talvor {

// How many bytes the sequence that lead begins takes: 1 (ASCII), 2, 3 or 4; 0 for a byte that
// begins none (a continuation byte, 0xC0, 0xC1, 0xF5-0xFF).
int utf8_length(unsigned char lead);
constexpr bool is_utf8_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The code point of bytes when they are exactly one well-formed character; nothing otherwise.
[[nodiscard]] std::optional<char32_t> decode_utf8_character(std::string_view bytes);

// One step through a text: the character at `at` and its length, or, where no well-formed
// character begins, nothing and a length of 1 (the byte to pass over).
struct Utf8Step {
  std::optional<char32_t> code_point;
  std::size_t length = 1;
};
[[nodiscard]] Utf8Step next_utf8(std::string_view text, std::size_t at);

// Whether all of text is well-formed UTF-8.
[[nodiscard]] bool is_valid_utf8(std::string_view text);

// Where the run of printable ASCII (0x20-0x7E) that starts at text[at] ends.
[[nodiscard]] std::size_t printable_ascii_end(std::string_view text, std::size_t at);

// Appends the UTF-8 form of a code point (at most U+10FFFF) to out.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace talvor
