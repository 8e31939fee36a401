#include "indexfile/index_reader.h"

namespace talvor {

namespace {

constexpr int carriage_return = 13;
constexpr int line_feed = 10;
// The largest magnitude of a date byte's number.
constexpr std::uint64_t byte_number_limit = 2147483647;

}  // namespace

// ---- the general rules --------------------------------------------------------------------

int IndexReader::take() {
  int c = get();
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
    int c = peek();
    if (c == end_of_file || c == carriage_return || c == line_feed || c == ctrl_z) break;
    out[taken++] = static_cast<char>(c);
    take();
  }
  return taken;
}

std::int64_t IndexReader::read_number(std::uint64_t positive_limit, std::uint64_t negative_limit) {
  // Any run of blanks and control characters, line ends included, comes before a number; a
  // Ctrl-Z or the end of the file stops the skipping and the number reads as 0.
  int c = peek();
  while (c <= ' ' && c != ctrl_z && c != end_of_file) {
    take();
    c = peek();
  }
  if (c <= ' ') return 0;  // Ctrl-Z or the end of the file (-1)

  // The number is every character above 32 up to the next one of 32 or less, which stays.
  bool negative = c == '-';
  if (c == '-' || c == '+') {
    take();
    c = peek();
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
    c = peek();
  }
  if (c > ' ' || digits == 0 || too_large) {
    while (c > ' ') {  // the rest of the token goes with it
      take();
      c = peek();
    }
    malformed_ = true;
    return 0;
  }
  // Negated in unsigned arithmetic: the most negative value has no positive counterpart.
  return static_cast<std::int64_t>(negative ? 0 - magnitude : magnitude);
}

std::uint8_t IndexReader::read_byte_number() {
  return static_cast<std::uint8_t>(static_cast<std::uint64_t>(read_number(byte_number_limit, byte_number_limit)) &
                                   0xFFu);
}

void IndexReader::skip_line() {
  // CR LF, CR alone and LF alone each end a line.
  for (;;) {
    int c = peek();
    if (c == end_of_file || c == ctrl_z) return;
    take();
    if (c == line_feed) return;
    if (c == carriage_return) {
      if (peek() == line_feed) take();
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
  (void)peek();  // refills an empty buffer
  if (std::size_t length = plain_lines::directory_line(file_.buffered(), record); length != 0) {
    file_.skip_buffered(length);
    return;
  }
  char code[code_width];
  record.code.assign({code, read_string(code, code_width)});
  record.total_k = read_wide_number();
  record.file_count = read_wide_number();
  (void)read_char();  // exactly one separator, so leading blanks of the description stay
  char description[description_width];
  record.description.assign({description, read_string(description, description_width)});
  skip_line();
}

void IndexReader::read_general_entry_line(FileEntry& line) {
  saw_text_ = false;
  // The key is taken by count, never by separators: blanks inside it belong to it.
  for (char& c : line.key) c = static_cast<char>(read_char());
  line.size_k = read_wide_number();
  line.date[0] = read_byte_number();
  line.date[1] = read_byte_number();
  skip_line();
}

}  // namespace talvor
