#pragma once
// Reading an index file into the store. The whole file is read and checked first, so a file
// that turns out not to be an index file (or cannot be read to its end) changes nothing; only
// a file read whole is echoed and merged: every directory added, replacing one with the same
// code together with its files, and every file entry inserted into the sorted file list in
// one forward pass.

#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "console/textfile.h"
#include "store/index_store.h"
#include "store/session.h"

namespace talvor {

inline constexpr std::string_view replaced_text = "Aanwezige informatie overschreven";
inline constexpr std::string_view index_read_text = "Index file gelezen";
inline constexpr std::string_view invalid_index_text = "Geen geldige index file";

enum class IndexReadResult {
  read,        // read whole, echoed and merged
  malformed,   // a number field held no valid number, or a directory count beyond 32767 met the
               // end of the file; nothing merged, nothing shown
  read_error,  // the device failed while reading; nothing merged, nothing shown
};

// What one index file holds, read and checked but not yet in the store. The records come from
// the store's pools and are owned here until merge() hands them to the store; the destructor
// gives back whatever was not merged. The store must outlive this object.
class IndexFileContents {
 public:
  explicit IndexFileContents(IndexStore& store) : store_(store) {}
  ~IndexFileContents();
  IndexFileContents(const IndexFileContents&) = delete;
  IndexFileContents& operator=(const IndexFileContents&) = delete;

  // Reads the open file from its start to its end by the format's rules. Call once.
  [[nodiscard]] IndexReadResult read(TextFile& file);
  // Writes the echo of every directory and merges everything into the store, raising the
  // counters by the format's arithmetic; ends with an empty line and "Index file gelezen".
  // Only after read() returned read; call once.
  void merge(Console& console);

 private:
  void release_all();

  IndexStore& store_;
  std::int64_t directory_count_ = 0;
  DirectoryRecord* directories_ = nullptr;  // in file order, linked through next
  FileEntry* entries_ = nullptr;            // in file order, linked through next
  long long entry_lines_ = 0;
};

// What a valid file does to the store: merged into it, or in its place ("L").
enum class IndexMerge { add, replace };

// Reads the open index file whole and checks it. When it is valid: writes an empty line first
// when empty_line_first is set, then the echo, and merges the file into the session's store
// (with replace, the store is emptied just before, so only a valid file costs the catalogue).
// Otherwise nothing is written and the store is unchanged; the caller reports the result with
// report_read_failure. The file is left open.
[[nodiscard]] IndexReadResult read_index_file(Session& session, TextFile& file, bool empty_line_first,
                                              IndexMerge how = IndexMerge::add);

// For a result other than read: a line end, the message ("Geen geldige index file" for a
// malformed file, "File niet te benaderen" for a read error) and a line end.
void report_read_failure(Console& console, IndexReadResult result);

}  // namespace talvor
