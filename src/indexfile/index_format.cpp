#include "indexfile/index_format.h"

#include <charconv>

namespace talvor {
namespace {

constexpr std::string_view line_end_bytes = "\r\n";
constexpr int carriage_return = 13;
constexpr int line_feed = 10;
// The largest magnitude of a date byte's number.
constexpr std::uint64_t byte_number_limit = 2147483647;

// Room for one line: 14 key characters and three numbers, or a directory line.
class LineBuffer {
 public:
  void text(std::string_view bytes) {
    for (char c : bytes) bytes_[length_++] = c;
  }
  void number(std::int64_t value) {
    auto result = std::to_chars(bytes_ + length_, bytes_ + sizeof bytes_, value);
    length_ = static_cast<std::size_t>(result.ptr - bytes_);
  }
  void blank() { bytes_[length_++] = ' '; }
  std::string_view view() const { return {bytes_, length_}; }

 private:
  // A directory line is the longest: 3 + 40 + two numbers of 20 characters + 3 blanks + CR LF.
  char bytes_[96] = {};
  std::size_t length_ = 0;
};

// Writes the line and its line end, then takes the status once for the whole line.
WriteStatus put_line(IndexOutput& out, LineBuffer& line) {
  line.text(line_end_bytes);
  out.write(line.view());
  return out.io_status() != 0 ? WriteStatus::failed : WriteStatus::written;
}

}  // namespace

WriteStatus write_index_header(IndexOutput& out, std::int64_t directory_count) {
  LineBuffer title;
  title.text(index_title_line);
  if (put_line(out, title) == WriteStatus::failed) return WriteStatus::failed;
  LineBuffer count;
  count.number(directory_count);
  return put_line(out, count);
}

WriteStatus write_directory_line(IndexOutput& out, std::string_view code, std::int64_t total_k, std::int64_t file_count,
                                 std::string_view description) {
  LineBuffer line;
  line.text(code.substr(0, code_width));
  line.blank();
  line.number(total_k);
  line.blank();
  line.number(file_count);
  line.blank();  // also before an empty description: the reader always consumes one character here
  line.text(description.substr(0, description_width));
  return put_line(out, line);
}

WriteStatus write_entry_line(IndexOutput& out, const EntryKey& key, std::int64_t size_k, std::uint8_t date_low,
                             std::uint8_t date_high) {
  LineBuffer line;
  line.text({key.data(), key.size()});
  line.blank();
  line.number(size_k);
  line.blank();
  line.number(date_low);
  line.blank();
  line.number(date_high);
  return put_line(out, line);
}

WriteStatus write_index(const IndexStore& store, IndexOutput& out) {
  if (write_index_header(out, store.directory_count()) == WriteStatus::failed) return WriteStatus::failed;
  for (const DirectoryRecord* record = store.first_directory(); !store.is_directory_tail(record);
       record = record->next) {
    if (record == store.offered()) continue;  // not counted in the header either
    if (write_directory_line(out, record->code.view(), record->total_k, record->file_count,
                             record->description.view()) == WriteStatus::failed)
      return WriteStatus::failed;
  }
  for (const FileEntry* entry = store.first_entry(); !store.is_entry_tail(entry); entry = entry->next) {
    if (write_entry_line(out, entry->key, entry->size_k, entry->date[0], entry->date[1]) == WriteStatus::failed)
      return WriteStatus::failed;
  }
  return WriteStatus::written;
}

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

void IndexReader::read_entry_line(FileEntry& entry) {
  saw_text_ = false;
  // The key is taken by count, never by separators: blanks inside it belong to it.
  for (char& c : entry.key) c = static_cast<char>(read_char());
  entry.size_k = read_wide_number();
  entry.date[0] = read_byte_number();
  entry.date[1] = read_byte_number();
  skip_line();
}

}  // namespace talvor
