#pragma once
// The plain shapes of the lines the writer produces, recognised straight in the read buffer
// for IndexReader (index_reader.h). An entry line: 14 key characters, then " size low high" as
// unsigned decimal numbers of 1 to 9 digits (far within every field's range, so the general
// rules read them to the same values), then CR LF, LF or CR; its test is inline, for the
// reader's loop over the entry lines. A directory line: see directory_line below.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "store/records.h"

namespace talvor::plain_lines {

inline constexpr unsigned max_digits = 9;
inline constexpr char carriage_return = '\r';
inline constexpr char line_feed = '\n';
inline constexpr char ctrl_z = 26;

// Where the numbers of a plain line stand: bounds[n] and bounds[n + 1] are the blanks (or the
// line end) around number n, counted from tail, the blank after the key; each number has 1 to
// 9 digits. whole_words: 8 bytes can be read from every number's first digit.
struct Numbers {
  const char* tail = nullptr;
  unsigned bounds[4] = {};
  bool whole_words = false;
};

// ---- eight bytes at a time ------------------------------------------------------------
// Flags (0x80 in a byte) computed for a whole word; byte i of the text is bits 8i to 8i+7.
inline constexpr std::uint64_t byte_ones = 0x0101010101010101ull;
inline constexpr std::uint64_t byte_lows = 0x7F7F7F7F7F7F7F7Full;
inline constexpr std::uint64_t byte_highs = 0x8080808080808080ull;

inline std::uint64_t load_word(const char* p) {
  std::uint64_t word = 0;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}
inline std::uint64_t blank_flags(std::uint64_t word) {
  std::uint64_t x = word ^ (byte_ones * ' ');
  return ~(((x & byte_lows) + byte_lows) | x | byte_lows);
}
inline std::uint64_t digit_flags(std::uint64_t word) {
  std::uint64_t low = word & byte_lows;  // no carry between bytes below: at most 0x7F + 0x50
  std::uint64_t from_zero = low + byte_ones * (0x80 - '0');
  std::uint64_t past_nine = low + byte_ones * (0x80 - '9' - 1);
  return from_zero & ~past_nine & ~word & byte_highs;
}
// Flag of byte i to bit i.
inline unsigned gather(std::uint64_t flags) {
  return static_cast<unsigned>(((flags >> 7) * 0x0102040810204080ull) >> 56);
}

// The tail after the key: positions counted from its first byte, the blank after the key.
struct TailLayout {
  unsigned second_blank = 0;
  unsigned third_blank = 0;
  unsigned end = 0;  // the CR or LF
};

// The bytes the word test reads from the tail's start: two words, and the byte after a CR at
// the end of the second.
inline constexpr std::size_t word_look = 2 * sizeof(std::uint64_t) + 1;

// The word test of a tail at p (word_look bytes must be there), for tails whose line end stands
// within 16 bytes: nearly every line a writer produces. The length of " size low high" and its
// line end, its layout into layout; 0 when the tail is anything else.
inline std::size_t word_tail(const char* p, TailLayout& layout) {
  const std::uint64_t first = load_word(p);
  const std::uint64_t second = load_word(p + sizeof first);
  const std::uint64_t first_blanks = blank_flags(first);
  const std::uint64_t second_blanks = blank_flags(second);
  // The first byte that is neither a digit nor a blank must be the line end.
  const std::uint64_t first_others = ~(digit_flags(first) | first_blanks) & byte_highs;
  const std::uint64_t second_others = ~(digit_flags(second) | second_blanks) & byte_highs;
  unsigned end = 0;
  if (first_others != 0) {
    end = static_cast<unsigned>(std::countr_zero(first_others)) / 8;
  } else if (second_others != 0) {
    end = 8 + static_cast<unsigned>(std::countr_zero(second_others)) / 8;
  } else {
    return 0;
  }
  if (p[end] != carriage_return && p[end] != line_feed) return 0;
  // Exactly three blanks before it, the first at the start, none next to another or to the end.
  unsigned blanks = (gather(first_blanks) | gather(second_blanks) << 8) & ((1u << end) - 1);
  if ((blanks & 1u) == 0) return 0;
  blanks &= blanks - 1;
  if (blanks == 0) return 0;
  layout.second_blank = static_cast<unsigned>(std::countr_zero(blanks));
  blanks &= blanks - 1;
  if (blanks == 0) return 0;
  layout.third_blank = static_cast<unsigned>(std::countr_zero(blanks));
  if ((blanks & (blanks - 1)) != 0) return 0;
  layout.end = end;
  const unsigned lengths[] = {layout.second_blank - 1, layout.third_blank - layout.second_blank - 1,
                              end - layout.third_blank - 1};
  for (unsigned length : lengths)
    if (length == 0 || length > max_digits) return 0;
  // LF, CR LF or CR (the byte after a CR is within word_look).
  return p[end] == carriage_return && p[end + 1] == line_feed ? end + 2 : end + 1;
}

// The byte test, for the tails the word test does not take or cannot look at: the same shape,
// with room bytes at p. A CR at the end of the room is no line end yet (an LF may follow it).
std::size_t byte_tail(const char* p, std::size_t room, TailLayout& layout);

// The length of the plain entry line at the start of bytes, its line end included, when all of
// it is there; its numbers' places into numbers. 0 when it is not plain or not whole.
inline std::size_t entry_line(std::string_view bytes, Numbers& numbers) {
  if (bytes.size() <= key_width) return 0;
  const char* tail = bytes.data() + key_width;
  const std::size_t room = bytes.size() - key_width;
  TailLayout layout;
  std::size_t length = room >= word_look ? word_tail(tail, layout) : 0;
  if (length == 0) length = byte_tail(tail, room, layout);
  if (length == 0) return 0;
  numbers.tail = tail;
  numbers.bounds[1] = layout.second_blank;
  numbers.bounds[2] = layout.third_blank;
  numbers.bounds[3] = layout.end;
  numbers.whole_words = room >= layout.end + sizeof(std::uint64_t);  // every number starts before the end
  return key_width + length;
}

// The value of number n of a plain line. Up to 8 digits with a whole word readable there are
// converted together: the word is shifted so the digits stand at its top with zero digits
// before them, then pairs, fours and eights are combined.
inline unsigned number(const Numbers& numbers, int n) {
  const char* digits = numbers.tail + numbers.bounds[n] + 1;
  const unsigned length = numbers.bounds[n + 1] - numbers.bounds[n] - 1;
  if (length <= sizeof(std::uint64_t) && numbers.whole_words) {
    // A borrow from a byte after the digits runs upwards only, out of the word with the shift.
    std::uint64_t word = (load_word(digits) - byte_ones * '0') << (8 * (sizeof word - length));
    word = word * 10 + (word >> 8);
    word = ((word & 0x000000FF000000FFull) * (100 + (1000000ull << 32)) +
            ((word >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32))) >>
           32;
    return static_cast<unsigned>(word);
  }
  unsigned value = 0;
  for (unsigned i = 0; i < length; ++i) value = value * 10 + static_cast<unsigned>(digits[i] - '0');
  return value;
}

// A directory line of the plain shape the writer produces, whole in bytes: a code of 3 bytes,
// a blank, total_k and file_count each followed by one blank, the description, and the line
// end, with no Ctrl-Z in the line (a CR must have the byte after it there). Its length, with
// the fields in record; 0 when the line is anything else. The general rules read such a line
// to the same fields: the code stops at no byte of it, a number ends at its blank, the blank
// after file_count is the one separator, and the description is the first 40 bytes before the
// line end.
std::size_t directory_line(std::string_view bytes, DirectoryRecord& record);

}  // namespace talvor::plain_lines
