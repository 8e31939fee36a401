#pragma once
// The one reader of index files: the load into the store and the streamed search both read
// every line through it. It reads by the reading rules of index_format.h. A directory or entry
// line of the plain shape the writer produces that stands whole in the read buffer is taken
// straight from the buffer (plain_lines.h); every other line (any other shape, or one cut by the
// buffer's end) is read character by character by the general rules. Both give the same fields
// for any line.
//
// Nothing in the format is checked except the numbers: a number field that is not an
// optionally signed decimal integer within its field's range reads as 0 and marks the reader
// malformed (the caller then discards what was read). The count, total_k, file_count and size_k
// keep the value as written, from -9223372036854775808 to 9223372036854775807; a date byte takes
// the low 8 bits of a number of magnitude at most 2147483647. An early end of the file reads as
// zeros and empty fields.

#include <cstdint>
#include <cstring>
#include <string_view>

#include "files/textfile.h"
#include "indexfile/plain_lines.h"
#include "store/records.h"

namespace talvor {

class IndexReader {
 public:
  // The file must be open for reading, nothing read yet; not owned, and it must stay open while
  // the reader is used.
  explicit IndexReader(TextFile& file) : file_(file) {}

  // Skips line 1 unread, reads the directory count, skips the rest of line 2.
  [[nodiscard]] std::int64_t read_index_header();
  // True when directory line number `lines_read` (from 0) is due but the file holds no more: a
  // count within 16 bits is trusted as it always was (missing lines read as empty ones), a
  // larger one must be met by lines, so the file's size, not a number, bounds the work. The
  // file is then not a valid index file.
  [[nodiscard]] bool directory_line_missing(std::int64_t lines_read) {
    return lines_read >= old_directory_count_limit && at_end_of_index();
  }
  // Fills code, total_k, file_count and description; the record's link is left alone.
  void read_directory_line(DirectoryRecord& record);

  // Reads the entry lines to the end of the index (no more characters, or a Ctrl-Z where a
  // line would start) and gives each to on_line(const EntryLine&); stops at a malformed
  // number (see malformed()), whose line is not given. A template, so that the loop over the
  // plain lines in the buffer is one piece with what the caller does with each.
  template <typename OnLine>
  void read_entry_lines(OnLine&& on_line);

  // True when the file has no more characters or the next one is Ctrl-Z; consumes nothing.
  [[nodiscard]] bool at_end_of_index() {
    int c = peek();
    return c == end_of_file || c == ctrl_z;
  }
  bool malformed() const { return malformed_; }

  static constexpr int ctrl_z = 26;
  // The largest directory count files of the DOS era could hold.
  static constexpr std::int64_t old_directory_count_limit = 32767;

 private:
  // The file's next character, as TextFile gives it; once the file has ended (or failed) it is
  // not asked again, so missing lines read as empty ones without a read of the device each.
  int peek() {
    if (ended_) return end_of_file;
    int c = file_.peek();
    ended_ = c == end_of_file;
    return c;
  }
  int get() {
    int c = peek();
    if (c != end_of_file) file_.skip_buffered(1);
    return c;
  }

  // The general rules, character by character.
  int take();
  int read_char();
  std::size_t read_string(char* out, std::size_t max_length);
  // The largest magnitudes a positive and a negative value may have.
  std::int64_t read_number(std::uint64_t positive_limit, std::uint64_t negative_limit);
  // A count, total_k, file_count or size_k: any 64-bit signed value.
  std::int64_t read_wide_number() { return read_number(9223372036854775807u, 9223372036854775808u); }
  // A date byte: the low 8 bits of a number of magnitude at most 2147483647.
  std::uint8_t read_byte_number();
  void skip_line();
  // An entry line by the general rules into line.
  void read_general_entry_line(FileEntry& line);

  TextFile& file_;
  bool ended_ = false;
  bool malformed_ = false;
  bool saw_text_ = false;
};

// One entry line as the reader gives it: plain, with its key and numbers still in the read
// buffer, or read by the general rules. Valid during the call that receives it.
class EntryLine {
 public:
  explicit EntryLine(const plain_lines::Numbers& numbers, const char* key) : plain_(&numbers), key_(key) {}
  explicit EntryLine(const FileEntry& general, bool blank)
      : general_(&general), key_(general.key.data()), blank_(blank) {}

  // The 14 key characters.
  const char* key() const { return key_; }
  // Whether the line held nothing but blanks, line ends and Ctrl-Z (an empty or blank line,
  // which no writer produces and which holds no entry).
  bool blank() const { return blank_; }
  // The key, size_k and date bytes into entry; its link is left alone.
  void fill(FileEntry& entry) const {
    if (general_ != nullptr) {
      entry.key = general_->key;
      entry.size_k = general_->size_k;
      entry.date = general_->date;
      return;
    }
    std::memcpy(entry.key.data(), key_, key_width);
    entry.size_k = plain_lines::number(*plain_, 0);
    entry.date = {static_cast<std::uint8_t>(plain_lines::number(*plain_, 1)),
                  static_cast<std::uint8_t>(plain_lines::number(*plain_, 2))};
  }

 private:
  const plain_lines::Numbers* plain_ = nullptr;
  const FileEntry* general_ = nullptr;
  const char* key_;
  bool blank_ = false;
};

template <typename OnLine>
void IndexReader::read_entry_lines(OnLine&& on_line) {
  plain_lines::Numbers numbers;
  FileEntry general;
  while (!malformed_) {
    // A plain line whole in the buffer is taken where it stands; it stays there until the next
    // refill, which only a later line can cause.
    const std::string_view bytes = file_.buffered();
    const std::size_t length = bytes.empty() || bytes[0] == ctrl_z ? 0 : plain_lines::entry_line(bytes, numbers);
    if (length != 0) {
      file_.skip_buffered(length);
    } else {
      if (at_end_of_index()) return;  // which refills an empty buffer
      if (bytes.empty()) continue;    // refilled: the plain test first
      // A line of another shape, or one cut by the buffer's end.
      read_general_entry_line(general);
      if (malformed_) return;
    }
    // One call for both kinds of line, so that on_line is compiled into this loop.
    on_line(length != 0 ? EntryLine(numbers, bytes.data()) : EntryLine(general, !saw_text_));
  }
}

}  // namespace talvor
