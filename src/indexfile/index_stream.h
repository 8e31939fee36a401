#pragma once
// Searching index files without building the store. IndexStream reads one file line by line
// with the format's reader, except that an entry line of the plain shape the writer produces
// (with any of the line ends the reader takes) is taken straight from the read buffer, so a
// search reads a large file at about the speed of the disk. The entries are put in order by
// the loader's own sort. read_wanted_entries combines several files the way merging them one after
// the other into an empty store ("S") would, and returns the wanted entries in the store's
// order, without the store.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "files/textfile.h"
#include "indexfile/index_format.h"
#include "store/records.h"

namespace talvor {

// Which entries a search wants: a plain function of the 14 key characters (at key) and a
// context it does not own.
struct KeyFilter {
  const void* context = nullptr;
  bool (*wanted)(const void* context, const char* key) = nullptr;
  bool operator()(const char* key) const { return wanted(context, key); }
};

// The wanted entries of one file in file order, and where the file's ascending runs of lines
// (a line whose key is smaller than the one before starts a run) begin among them: the
// position of each run's first wanted entry. Runs without a wanted entry are left out.
struct WantedEntries {
  std::vector<FileEntry> entries;
  std::vector<std::size_t> run_starts;
};

class IndexStream {
 public:
  // The file must be open for reading, nothing read yet; not owned.
  explicit IndexStream(TextFile& file) : file_(file), reader_(file) {}

  auto read_index_header() { return reader_.read_index_header(); }
  [[nodiscard]] bool directory_line_missing(std::int64_t lines_read) {
    return reader_.directory_line_missing(lines_read);
  }
  void read_directory_line(DirectoryRecord& record) { reader_.read_directory_line(record); }

  // Reads the entry lines to the end of the index and adds the wanted ones to into (their links
  // left alone). Blank lines after the last line with text hold no entry, as in a load: the
  // reader tells them apart, and any taken are given back at the end. Stops as soon as a line
  // turns out malformed (see malformed()).
  void read_entry_lines(WantedEntries& into, const KeyFilter& wanted);

  bool malformed() const { return reader_.malformed(); }

 private:
  // The numbers of an entry line of the writer's plain shape.
  struct PlainLine {
    unsigned size_k = 0;
    unsigned date_low = 0;
    unsigned date_high = 0;
  };
  // The length of the entry line at the start of bytes, its line end included, when all of it
  // is there and it has a plain shape: 14 key characters, then " size low high" as unsigned
  // decimal numbers of 1 to 9 digits, then CR LF, LF or CR (a CR must have the byte after it
  // there); its numbers go into line (the date bytes their low 8 bits). 0 otherwise. The
  // reader reads such a line to the same key and values.
  static std::size_t plain_line(std::string_view bytes, PlainLine& line);
  // Notes a line's key for the runs. The test runs on every line, so it compares two big-endian
  // 8-byte words (bytes 0-7, then 6-13) instead of calling memcmp.
  void note_key(const char* key) {
    std::uint64_t high = key_word(key);
    std::uint64_t low = key_word(key + key_width - sizeof low);
    if (high < last_high_ || (high == last_high_ && low < last_low_)) run_open_ = true;
    last_high_ = high;
    last_low_ = low;
  }
  // Adds a wanted entry; the first since a run began marks where that run starts.
  FileEntry& keep(WantedEntries& into) {
    if (run_open_) {
      into.run_starts.push_back(into.entries.size());
      run_open_ = false;
    }
    return into.entries.emplace_back();
  }
  static std::uint64_t key_word(const char* bytes) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    return word;
  }

  TextFile& file_;
  IndexReader reader_;
  std::uint64_t last_high_ = 0;
  std::uint64_t last_low_ = 0;
  bool run_open_ = true;  // the first line starts a run
};

enum class StreamResult { read, no_access, malformed, read_error };

struct StreamedIndex {
  StreamResult result = StreamResult::read;
  std::size_t failed_file = 0;                 // index into the names when result is not read
  std::vector<FileEntry> entries;              // the wanted entries, in the store's order
  std::vector<DirectoryRecord> directories;    // every directory, in the store's order
};

// Reads the named files (host paths, taken whole) in order, each one whole, and returns the
// wanted entries and all directories as merging the files one after the other into an empty
// store leaves them: a directory line whose code is already present replaces that directory,
// and the entries with its code from the files before go with it; among equal keys a later
// file's entries come first. Reading stops at the first file that cannot be opened, is not a
// valid index file or cannot be read to its end; the result says which, and holds nothing else.
[[nodiscard]] StreamedIndex read_wanted_entries(const std::vector<std::string>& names, const KeyFilter& wanted);

}  // namespace talvor
