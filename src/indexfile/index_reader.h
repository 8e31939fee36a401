#pragma once
// The one reader of index files: the load into the store and the streamed search both read
// every line through it. It reads by the reading rules of index_format.h. An entry line of the
// plain shape the writer produces that stands whole in the read buffer is taken straight from
// the buffer; every other line (any other shape, or one cut by the buffer's end) is read
// character by character by the general rules. Both give the same key and values for a line.
//
// Nothing in the format is checked except the numbers: a number field that is not an
// optionally signed decimal integer within its field's range reads as 0 and marks the reader
// malformed (the caller then discards what was read). The count, total_k, file_count and size_k
// keep the value as written, from -9223372036854775808 to 9223372036854775807; a date byte takes
// the low 8 bits of a number of magnitude at most 2147483647. An early end of the file reads as
// zeros and empty fields.

#include <cstdint>
#include <string_view>

#include "files/textfile.h"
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

  // Reads the next entry line. False at the end of the index (no more characters, or a Ctrl-Z
  // where a line would start) and once a number turned out malformed (see malformed()); the
  // line that showed it is not given.
  [[nodiscard]] bool next_entry_line();
  // The 14 key characters of the line just read; valid until the next call.
  const char* key() const { return key_; }
  // Whether that line held nothing but blanks, line ends and Ctrl-Z (an empty or blank line,
  // which no writer produces and which holds no entry).
  bool line_was_blank() const { return !saw_text_; }
  // The line's key, size_k and date bytes into entry; its link is left alone.
  void fill_entry(FileEntry& entry) const;

  // True when the file has no more characters or the next one is Ctrl-Z; consumes nothing.
  [[nodiscard]] bool at_end_of_index() {
    int c = file_.peek();
    return c == end_of_file || c == ctrl_z;
  }
  bool malformed() const { return malformed_; }

  static constexpr int ctrl_z = 26;
  // The largest directory count files of the DOS era could hold.
  static constexpr std::int64_t old_directory_count_limit = 32767;

 private:
  // Where the numbers of a plain line stand in the buffer: 1 to 9 digits each.
  struct PlainNumbers {
    const char* start[3] = {};
    unsigned length[3] = {};
    const char* buffer_end = nullptr;  // the end of the bytes read ahead
  };
  // The length of the plain entry line at the start of bytes, its line end included, when all
  // of it is there; its numbers' places into numbers. 0 when it is not plain or not whole.
  static std::size_t plain_entry_line(std::string_view bytes, PlainNumbers& numbers);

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
  void read_general_entry_line();

  TextFile& file_;
  bool malformed_ = false;
  bool saw_text_ = false;
  // The line just read: plain (its key and numbers in the buffer) or read by the general rules.
  const char* key_ = nullptr;
  bool plain_ = false;
  PlainNumbers numbers_;
  FileEntry general_;
};

}  // namespace talvor
