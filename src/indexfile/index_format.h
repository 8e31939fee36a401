#pragma once
// The index file: a title line, the directory count, one line per directory and one line per
// catalogued file, every line ended by CR LF and nothing after the last. The writers below
// produce it; IndexReader (index_reader.h) consumes it by the four reading rules older files
// rely on, and also takes LF alone (and CR alone) as a line end:
//   a character   any byte; the end of the file reads as Ctrl-Z;
//   a string      up to its width of bytes, ending before CR, LF, Ctrl-Z or the end of the file;
//   a number      after any run of bytes of 32 or less (line ends included) but Ctrl-Z, every
//                 byte above 32 up to the next one of 32 or less; none (0) at Ctrl-Z or the end;
//   a line's end  every byte up to and including CR LF, CR or LF; it stops before a Ctrl-Z.
// Line 1 is skipped unread; line 2 is a number, the rest of it skipped. A directory line is a
// string of 3 (the code), two numbers, one character, a string of 40 (the description), a line's
// end. An entry line is 14 characters (the key, blanks included), three numbers, a line's end.
// The entry lines run to the end of the file or to a Ctrl-Z where a line would start.
//
//   T A L V O R V2.1
//   2
//   A01 57 2 Tekstverwerking          code (3), total_k, file_count, one blank, description
//   BRIEF   TXTA01 5 110 18           14 key characters, size_k, date low byte, date high byte

#include <cstdint>
#include <string_view>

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

}  // namespace talvor
