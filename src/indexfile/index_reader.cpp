#include "indexfile/index_reader.h"

#include <bit>
#include <cstring>

namespace talvor {
namespace {

constexpr int carriage_return = 13;
constexpr int line_feed = 10;
// The largest magnitude of a date byte's number.
constexpr std::uint64_t byte_number_limit = 2147483647;

// ---- the plain shape --------------------------------------------------------------------
// 14 key characters, then " size low high" as unsigned decimal numbers of 1 to 9 digits (far
// within every field's range, so the general rules read them to the same values), then CR LF,
// LF or CR.

constexpr unsigned plain_digits = 9;

// The same test eight bytes at a time: true byte flags (0x80 in each byte) are computed for a
// whole word and gathered into bit masks. It takes the tails whose line end stands within 16
// bytes, which is nearly every line a writer produces.
constexpr std::uint64_t byte_ones = 0x0101010101010101ull;
constexpr std::uint64_t byte_lows = 0x7F7F7F7F7F7F7F7Full;
constexpr std::uint64_t byte_highs = 0x8080808080808080ull;
// The bytes the word test reads after the key: two words and the byte after a CR in the last.
constexpr std::size_t word_look = 2 * sizeof(std::uint64_t) + 1;
// The bytes the byte test may read after the key: three numbers, each with the byte before it
// and one digit too many, and CR LF.
constexpr std::size_t byte_look = 3 * (1 + plain_digits + 1) + 2;

std::uint64_t load_word(const char* p) {
  std::uint64_t word = 0;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;  // byte i of the text in bits 8i to 8i+7
}
std::uint64_t zero_flags(std::uint64_t word) {
  std::uint64_t t = (word & byte_lows) + byte_lows;
  return ~(t | word | byte_lows);
}
std::uint64_t equal_flags(std::uint64_t word, unsigned char c) { return zero_flags(word ^ (byte_ones * c)); }
std::uint64_t digit_flags(std::uint64_t word) {
  std::uint64_t low = word & byte_lows;  // no carry between bytes below: at most 0x7F + 0x50
  std::uint64_t from_zero = low + byte_ones * (0x80 - '0');
  std::uint64_t past_nine = low + byte_ones * (0x80 - '9' - 1);
  return from_zero & ~past_nine & ~word & byte_highs;
}
// Flag of byte i to bit i.
unsigned gather(std::uint64_t flags) { return static_cast<unsigned>(((flags >> 7) * 0x0102040810204080ull) >> 56); }

// Where the parts of a plain tail stand, counted from the blank after the key.
struct TailLayout {
  unsigned second_blank = 0;
  unsigned third_blank = 0;
  unsigned end = 0;  // the CR or LF
};

// The word test of a tail at p (word_look bytes must be there): the length of " size low high"
// and its line end, its layout into layout; 0 when the tail is anything else or longer.
std::size_t word_tail(const char* p, TailLayout& layout) {
  std::uint64_t first = load_word(p);
  std::uint64_t second = load_word(p + sizeof first);
  unsigned digits = gather(digit_flags(first)) | gather(digit_flags(second)) << 8;
  unsigned blanks = gather(equal_flags(first, ' ')) | gather(equal_flags(second, ' ')) << 8;
  unsigned ends = gather(equal_flags(first, carriage_return) | equal_flags(first, line_feed)) |
                  gather(equal_flags(second, carriage_return) | equal_flags(second, line_feed)) << 8;
  if (ends == 0 || (blanks & 1u) == 0) return 0;
  auto end = static_cast<unsigned>(std::countr_zero(ends));
  unsigned before = (1u << end) - 1;
  if (((digits | blanks) & before) != before) return 0;
  unsigned rest = blanks & before & ~1u;  // exactly two more blanks
  unsigned after_second = rest & (rest - 1);
  if (rest == 0 || after_second == 0 || (after_second & (after_second - 1)) != 0) return 0;
  layout.second_blank = static_cast<unsigned>(std::countr_zero(rest));
  layout.third_blank = static_cast<unsigned>(std::countr_zero(after_second));
  layout.end = end;
  const unsigned lengths[] = {layout.second_blank - 1, layout.third_blank - layout.second_blank - 1,
                              end - layout.third_blank - 1};
  for (unsigned length : lengths)
    if (length == 0 || length > plain_digits) return 0;
  // LF, CR LF or CR (the byte after a CR is within word_look).
  return p[end] == carriage_return && p[end + 1] == line_feed ? end + 2 : end + 1;
}

// The byte test of a tail at p with room bytes there, for the tails the word test does not
// take: the same shape, up to byte_look bytes long. A CR at the end of the room is no line end
// yet (an LF may follow it).
std::size_t byte_tail(const char* p, std::size_t room, TailLayout& layout) {
  if (room > byte_look) room = byte_look;
  if (room == 0 || p[0] != ' ') return 0;
  unsigned at = 1;
  unsigned* stops[3] = {&layout.second_blank, &layout.third_blank, &layout.end};
  for (unsigned n = 0; n < 3; ++n) {
    unsigned start = at;
    while (at < room && at - start <= plain_digits && static_cast<unsigned>(static_cast<unsigned char>(p[at])) - '0' <= 9)
      ++at;
    if (at == start || at - start > plain_digits || at == room) return 0;
    *stops[n] = at;
    if (n < 2) {
      if (p[at] != ' ') return 0;
      ++at;
    }
  }
  if (p[at] == line_feed) return at + 1;
  if (p[at] != carriage_return || at + 1 == room) return 0;
  return p[at + 1] == line_feed ? at + 2 : at + 1;
}

// The value of 1 to 9 digits at digits. Up to 8 of them, when a whole word can be read there
// (before buffer_end), are converted together: the word is shifted so the digits stand at its
// top with zero digits before them, then pairs, fours and eights are combined.
unsigned plain_number(const char* digits, unsigned length, const char* buffer_end) {
  if (length <= sizeof(std::uint64_t) && buffer_end - digits >= static_cast<std::ptrdiff_t>(sizeof(std::uint64_t))) {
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

}  // namespace

std::size_t IndexReader::plain_entry_line(std::string_view bytes, PlainNumbers& numbers) {
  if (bytes.size() <= key_width) return 0;
  const char* tail = bytes.data() + key_width;
  const std::size_t room = bytes.size() - key_width;
  TailLayout layout;
  std::size_t length = room >= word_look ? word_tail(tail, layout) : 0;
  if (length == 0) length = byte_tail(tail, room, layout);
  if (length == 0) return 0;
  numbers.start[0] = tail + 1;
  numbers.length[0] = layout.second_blank - 1;
  numbers.start[1] = tail + layout.second_blank + 1;
  numbers.length[1] = layout.third_blank - layout.second_blank - 1;
  numbers.start[2] = tail + layout.third_blank + 1;
  numbers.length[2] = layout.end - layout.third_blank - 1;
  numbers.buffer_end = bytes.data() + bytes.size();
  return key_width + length;
}

bool IndexReader::next_entry_line() {
  if (malformed_ || at_end_of_index()) return false;  // which also refills an empty buffer
  std::string_view bytes = file_.buffered();
  if (std::size_t length = plain_entry_line(bytes, numbers_); length != 0) {
    key_ = bytes.data();
    plain_ = true;
    saw_text_ = true;  // digits
    file_.skip_buffered(length);
    return true;
  }
  read_general_entry_line();
  key_ = general_.key.data();
  plain_ = false;
  return !malformed_;
}

void IndexReader::fill_entry(FileEntry& entry) const {
  if (!plain_) {
    entry.key = general_.key;
    entry.size_k = general_.size_k;
    entry.date = general_.date;
    return;
  }
  std::memcpy(entry.key.data(), key_, key_width);
  entry.size_k = plain_number(numbers_.start[0], numbers_.length[0], numbers_.buffer_end);
  entry.date = {static_cast<std::uint8_t>(plain_number(numbers_.start[1], numbers_.length[1], numbers_.buffer_end)),
                static_cast<std::uint8_t>(plain_number(numbers_.start[2], numbers_.length[2], numbers_.buffer_end))};
}

// ---- the general rules --------------------------------------------------------------------

int IndexReader::take() {
  int c = file_.get();
  if (c != ' ' && c != carriage_return && c != line_feed && c != ctrl_z && c != end_of_file) saw_text_ = true;
  return c;
}

int IndexReader::read_char() {
  int c = take();
  return c == end_of_file ? ctrl_z : c;
}

std::size_t IndexReader::read_string(char* out, std::size_t max_length) {
  std::size_t taken = 0;
  while (taken < max_length) {
    int c = file_.peek();
    if (c == end_of_file || c == carriage_return || c == line_feed || c == ctrl_z) break;
    out[taken++] = static_cast<char>(c);
    take();
  }
  return taken;
}

std::int64_t IndexReader::read_number(std::uint64_t positive_limit, std::uint64_t negative_limit) {
  // Any run of blanks and control characters, line ends included, comes before a number; a
  // Ctrl-Z or the end of the file stops the skipping and the number reads as 0.
  int c = file_.peek();
  while (c <= ' ' && c != ctrl_z && c != end_of_file) {
    take();
    c = file_.peek();
  }
  if (c <= ' ') return 0;  // Ctrl-Z or the end of the file (-1)

  // The number is every character above 32 up to the next one of 32 or less, which stays.
  bool negative = c == '-';
  if (c == '-' || c == '+') {
    take();
    c = file_.peek();
  }
  const std::uint64_t largest = negative ? negative_limit : positive_limit;
  std::uint64_t magnitude = 0;
  bool too_large = false;
  int digits = 0;
  while (c >= '0' && c <= '9') {
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Past the limit the number is invalid already; stop growing so the value cannot overflow.
    if (magnitude > (largest - digit) / 10) too_large = true;
    if (!too_large) magnitude = magnitude * 10 + digit;
    ++digits;
    take();
    c = file_.peek();
  }
  if (c > ' ' || digits == 0 || too_large) {
    while (c > ' ') {  // the rest of the token goes with it
      take();
      c = file_.peek();
    }
    malformed_ = true;
    return 0;
  }
  // Negated in unsigned arithmetic: the most negative value has no positive counterpart.
  return static_cast<std::int64_t>(negative ? 0 - magnitude : magnitude);
}

std::uint8_t IndexReader::read_byte_number() {
  return static_cast<std::uint8_t>(static_cast<std::uint64_t>(read_number(byte_number_limit, byte_number_limit)) & 0xFFu);
}

void IndexReader::skip_line() {
  // CR LF, CR alone and LF alone each end a line.
  for (;;) {
    int c = file_.peek();
    if (c == end_of_file || c == ctrl_z) return;
    take();
    if (c == line_feed) return;
    if (c == carriage_return) {
      if (file_.peek() == line_feed) take();
      return;
    }
  }
}

std::int64_t IndexReader::read_index_header() {
  skip_line();  // the title line is never examined
  std::int64_t count = read_wide_number();
  skip_line();
  return count;
}

void IndexReader::read_directory_line(DirectoryRecord& record) {
  char code[code_width];
  record.code.assign({code, read_string(code, code_width)});
  record.total_k = read_wide_number();
  record.file_count = read_wide_number();
  (void)read_char();  // exactly one separator, so leading blanks of the description stay
  char description[description_width];
  record.description.assign({description, read_string(description, description_width)});
  skip_line();
}

void IndexReader::read_general_entry_line() {
  saw_text_ = false;
  // The key is taken by count, never by separators: blanks inside it belong to it.
  for (char& c : general_.key) c = static_cast<char>(read_char());
  general_.size_k = read_wide_number();
  general_.date[0] = read_byte_number();
  general_.date[1] = read_byte_number();
  skip_line();
}

}  // namespace talvor
