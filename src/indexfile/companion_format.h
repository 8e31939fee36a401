#pragma once
// The companion file of an index file: DISKS.INX keeps what the DOS-era format holds, DISKS.INL
// beside it what a disk tells today, one line per entry of the INX, in the same order:
//
//   TALVOR INL 1<TAB>3                                         header: version, entry lines
//   BRIEF   TXTA01<TAB>4711<TAB>2019-07-14 10:22:05<TAB>\BRIEVEN<TAB>Brief aan Jan.txt
//
// fields: the entry's 14 key characters, its size in bytes, its modification time as the disk's
// clock showed it (empty when unknown), the folder path from the disk's root ("\" the root,
// "\FOTO\2019"), the long name. UTF-8 text, LF line ends. A field never holds a tab or a line
// end: "%", control characters, bytes that are not UTF-8 and (in the key) every byte outside
// ASCII are written as %XX (two hexadecimal digits); in a path or name a "\" that belongs to the
// name itself is %5C, so every "\" of a path separates folders.

#include <cstdint>
#include <string>
#include <string_view>

#include "store/records.h"

namespace talvor {

inline constexpr std::string_view companion_header = "TALVOR INL 1";

// One line of the companion file, its fields decoded.
struct CompanionLine {
  EntryKey key{};
  std::uint64_t bytes = 0;
  WallClock modified;
  // "\" or "\FOTO\2019": "\" before each folder name; a "\" that belongs to a folder's own
  // name is held as NUL (see append_path_part).
  std::string path;
  std::string name;
};

// The companion's path for an index file's path: the same folder and base name, extension
// "INL" ("inl" when the index file's extension is written in small letters); a name without an
// extension gets one.
std::string companion_path(std::string_view index_path);

// The header line, with its line end, for a file of entry_lines lines.
std::string companion_header_line(std::uint64_t entry_lines);
// Appends one entry's line, with its line end. path's parts are separated by "\" (a "\" inside
// a name must not occur there; see append_path_part).
void append_companion_line(std::string& out, const EntryKey& key, std::uint64_t bytes, const WallClock& modified,
                           std::string_view path, std::string_view name);
// Appends "\" and one folder name, its own "\" escaped, to a path being built.
void append_path_part(std::string& path, std::string_view folder_name);

// Reads a companion file's bytes line by line. Anything that is not a companion file as
// written above (another header, a line that does not parse, text that is not UTF-8, fewer or
// more lines than the header says, a last line without its line end) makes it damaged: a
// reader must then use none of it.
class CompanionReader {
 public:
  explicit CompanionReader(std::string_view bytes);

  // False when the header is not a companion header (also for an empty file).
  bool header_valid() const { return header_valid_; }
  std::uint64_t expected_lines() const { return expected_lines_; }

  // The next line into line; false at the end of the file or at the first damage (damaged()
  // then tells which).
  [[nodiscard]] bool next(CompanionLine& line);
  // Why reading stopped early, in a few Dutch words; empty while nothing is wrong.
  const std::string& damage() const { return damage_; }
  bool damaged() const { return !damage_.empty(); }
  // Whether the whole file was read and held exactly the lines its header announced.
  bool complete() const { return header_valid_ && !damaged() && at_ >= bytes_.size() && lines_read_ == expected_lines_; }

 private:
  bool fail(std::string why);

  std::string_view bytes_;
  std::size_t at_ = 0;
  bool header_valid_ = false;
  std::uint64_t expected_lines_ = 0;
  std::uint64_t lines_read_ = 0;
  std::string damage_;
};

}  // namespace talvor
