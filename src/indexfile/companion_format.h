#pragma once
// The companion file of an index file: DISKS.INX keeps what the DOS-era format holds, DISKS.INL
// beside it what a disk tells today: the folders, each once, then a line for each entry of the
// INX whose place is known, in the INX's order:
//
//   TALVOR INL 1<TAB>2<TAB>1                                   header: version, folders, entries
//   0<TAB>BRIEVEN                                              folder 1: in the root (0)
//   1<TAB>2019                                                 folder 2: in folder 1
//   BRIEF   TXTA01<TAB>4711<TAB>2019-07-14 10:22:05<TAB>2<TAB>Brief aan Jan.txt
//
// A folder line: the number of the folder it stands in (0 the root, else an earlier folder
// line's number: folders are numbered 1, 2, ... in file order) and its name. An entry line: the
// entry's 14 key characters, its size in bytes, its modification time as the disk's clock
// showed it (empty when unknown), the number of its folder, its long name. So a path costs one
// line per folder, whatever the depth and however many files it holds.
// UTF-8 text, LF line ends. A field never holds a tab or a line end: "%", "\", control
// characters, bytes that are not UTF-8 and (in the key) every byte outside ASCII are written as
// %XX (two hexadecimal digits).

#include <cstdint>
#include <string>
#include <string_view>

#include "store/records.h"

namespace talvor {

inline constexpr std::string_view companion_header = "TALVOR INL 1";

// A folder line, its fields decoded. The name is valid until the reader's next call.
struct CompanionFolder {
  std::uint32_t parent = 0;  // 0: the root; else a folder line's number, below this one's
  std::string_view name;
};

// An entry line, its fields decoded. The name is valid until the reader's next call.
struct CompanionLine {
  EntryKey key{};
  std::uint64_t bytes = 0;
  WallClock modified;
  std::uint32_t folder = 0;  // 0: the root; else a folder line's number
  std::string_view name;
};

// The companion's path for an index file's path: the same folder and base name, extension
// "INL" ("inl" when the index file's extension is written in small letters); a name without an
// extension gets one.
std::string companion_path(std::string_view index_path);
// The same beside the file that index_path's symbolic links lead to (as a save writes it), so
// an index file reached through a link keeps one companion; beside index_path when it is no
// link, when its links cannot be followed, or when a companion stands beside the link and none
// beside the file (where earlier versions kept it).
std::string companion_path_of_file(const std::string& index_path);

// The header line, with its line end, for a file of so many folder and entry lines.
std::string companion_header_line(std::uint64_t folder_lines, std::uint64_t entry_lines);
// Appends one folder's line, with its line end.
void append_companion_folder(std::string& out, std::uint32_t parent, std::string_view name);
// Appends one entry's line, with its line end; a time outside the years 1 to 9999 is written
// as not known.
void append_companion_line(std::string& out, const EntryKey& key, std::uint64_t bytes, const WallClock& modified,
                           std::uint32_t folder, std::string_view name);

// Reads a companion file's bytes line by line: every folder line (next_folder), then the entry
// lines (next). Anything that is not a companion file as written above (another header, a line
// that does not parse, a folder number out of its range, text that is not UTF-8, fewer or more
// lines than the header says, a last line without its line end) makes it damaged: a reader
// must then use none of it. Names point into the bytes read, or (when they held escapes) into
// the reader's own buffer.
// Where a reader's bytes come from when they are read a part at a time: read() puts up to room
// bytes at into and says how many it put (0: the end of the file); false when they cannot be
// read.
class CompanionSource {
 public:
  virtual ~CompanionSource() = default;
  [[nodiscard]] virtual bool read(char* into, std::size_t room, std::size_t& got) = 0;
};

class CompanionReader {
 public:
  // Reads all of a file's bytes, held by the caller.
  explicit CompanionReader(std::string_view bytes);
  // Reads a file from source, a buffer at a time (a line longer than the buffer makes it grow);
  // a source that fails is damage ("niet te lezen").
  explicit CompanionReader(CompanionSource& source);

  // False when the header is not a companion header (also for an empty file).
  bool header_valid() const { return header_valid_; }
  std::uint64_t expected_folders() const { return expected_folders_; }
  std::uint64_t expected_lines() const { return expected_lines_; }

  // The next folder line into folder; false after the last one or at the first damage.
  [[nodiscard]] bool next_folder(CompanionFolder& folder);
  // The next entry line into line, once the folder lines are read; false at the end of the file
  // or at the first damage (damaged() then tells which).
  [[nodiscard]] bool next(CompanionLine& line);
  // Why reading stopped early, in a few Dutch words; empty while nothing is wrong.
  const std::string& damage() const { return damage_; }
  bool damaged() const { return !damage_.empty(); }
  // Where in the file the next line begins: after the folder lines, where the entry lines do.
  std::uint64_t offset() const { return dropped_ + at_; }
  // Whether the whole file was read and held exactly the lines its header announced.
  bool complete() const {
    return header_valid_ && !damaged() && at_ >= bytes_.size() && source_ == nullptr &&
           folders_read_ == expected_folders_ && lines_read_ == expected_lines_;
  }

 private:
  void read_header();
  // Moves what is left of the buffer to its front and fills the rest from the source; false
  // when nothing more came (the source is then let go of; on its failure, damage is noted).
  bool refill();
  // Whether every byte is read (refilling first when the buffer is used up).
  bool at_end();
  // Where the next line feed is, at or after at_ (refilling as needed); npos when none comes.
  std::size_t next_line_end();
  bool fail(std::string why);
  // fail(), with where the line is.
  bool fail_here(const char* why);
  // The next line's text, or false (damage noted) where there is none.
  bool take_line(std::string_view& text);
  // A field with its escapes undone: the field itself when it holds none, else the text in
  // unescaped_; false for a "%" not followed by two hexadecimal digits.
  bool unescape(std::string_view field, std::string_view& text);

  std::string_view bytes_;  // what is read and not yet let go of; at_ is the next line's start
  std::size_t at_ = 0;
  std::uint64_t dropped_ = 0;  // bytes of the file let go of before bytes_
  CompanionSource* source_ = nullptr;  // null once its end is reached (or without one)
  std::string buffer_;                 // with a source: what bytes_ views
  bool header_valid_ = false;
  std::uint64_t expected_folders_ = 0;
  std::uint64_t expected_lines_ = 0;
  std::uint64_t folders_read_ = 0;
  std::uint64_t lines_read_ = 0;
  std::string damage_;
  std::string unescaped_;
};

}  // namespace talvor
