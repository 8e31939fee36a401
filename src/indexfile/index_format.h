#pragma once
// The index file: a title line, the directory count, one line per directory and one line per
// catalogued file, every line ended by CR LF and nothing after the last. The writers below
// produce it; IndexReader consumes it with the reading rules older files rely on, and also
// takes LF alone (and CR alone) as a line end.
//
//   T A L V O R V2.1
//   2
//   A01 57 2 Tekstverwerking          code (3), total_k, file_count, one blank, description
//   BRIEF   TXTA01 5 110 18           14 key characters, size_k, date low byte, date high byte

#include <cstdint>
#include <string_view>

#include "files/textfile.h"
#include "version.h"
#include "store/index_store.h"
#include "store/records.h"

namespace talvor {

// Where the writers put their lines: buffered output whose failures are kept until taken.
class IndexOutput {
 public:
  virtual ~IndexOutput() = default;
  virtual void write(std::string_view bytes) = 0;
  // The error of the last failed write since the previous call (0: none); taking it clears it.
  [[nodiscard]] virtual int io_status() = 0;
};

// The program title and version, as they head the menu; the first line of every index file.
inline constexpr std::string_view index_title_line = program_title_line;

// What a writer did: its lines went out, or the output showed an error.
enum class WriteStatus { written, failed };

// The writers. Each writes one line (or two, for the header) and then takes the output's
// status: failed when it shows an error. Numbers are written in decimal as
// they are, the date bytes unsigned: a catalogue whose numbers all lie within 16 bits gives
// the bytes it always gave, and a larger number is written as its true value.
[[nodiscard]] WriteStatus write_index_header(IndexOutput& out, std::int64_t directory_count);
// The code exactly as stored, one blank, total_k, one blank, file_count, one blank (also before
// an empty description), the description.
[[nodiscard]] WriteStatus write_directory_line(IndexOutput& out, std::string_view code, std::int64_t total_k,
                                               std::int64_t file_count, std::string_view description);
[[nodiscard]] WriteStatus write_entry_line(IndexOutput& out, const EntryKey& key, std::int64_t size_k,
                                           std::uint8_t date_low, std::uint8_t date_high);

// The whole store in store order: the header with directory_count, every directory line (the
// offered directory of an unfinished add left out, as it is not counted), every entry line.
// Stops at the first line that fails and returns failed then.
[[nodiscard]] WriteStatus write_index(const IndexStore& store, IndexOutput& out);

// Reads an index file from its start, line by line, by the format's four reading rules. The file
// is not owned and must stay open while the reader is used. Nothing in the format is checked
// except the numbers: a number field that is not an optionally signed decimal integer within
// its field's range reads as 0 and marks the reader malformed (the caller then discards what
// was read). The count, total_k, file_count and size_k keep the value as written, from
// -9223372036854775808 to 9223372036854775807; a date byte takes the low 8 bits of a number of
// magnitude at most 2147483647. An early end of the file reads as zeros and empty fields.
class IndexReader {
 public:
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
  // Fills the 14 key characters, size_k and the two date bytes.
  void read_entry_line(FileEntry& entry);
  // Whether the last read_entry_line consumed nothing but blanks, line ends and Ctrl-Z (an
  // empty or blank line, which no writer produces and which holds no entry).
  bool entry_line_was_blank() const { return !saw_text_; }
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
  // Every character is consumed here, noting whether it is more than a blank or a line end.
  int take();
  // The four reading rules.
  int read_char();
  std::size_t read_string(char* out, std::size_t max_length);
  // The largest magnitudes a positive and a negative value may have.
  std::int64_t read_number(std::uint64_t positive_limit, std::uint64_t negative_limit);
  // A count, total_k, file_count or size_k: any 64-bit signed value.
  std::int64_t read_wide_number() { return read_number(9223372036854775807u, 9223372036854775808u); }
  // A date byte: the low 8 bits of a number of magnitude at most 2147483647.
  std::uint8_t read_byte_number();
  void skip_line();

  TextFile& file_;
  bool malformed_ = false;
  bool saw_text_ = false;
};

}  // namespace talvor
