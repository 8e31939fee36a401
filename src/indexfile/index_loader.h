#pragma once
// Reading an index file into the store. The whole file is read and checked first, so a file
// that turns out not to be an index file (or cannot be read to its end) changes nothing; only
// a file read whole is merged: every directory added, replacing one with the same code together
// with its files, and every file entry inserted into the sorted file list in one forward pass.

#include <cstdint>
#include <string_view>

#include "files/textfile.h"
#include "store/index_store.h"

namespace talvor {

enum class IndexReadResult {
  read,        // read whole; ready to merge
  malformed,   // a number field held no valid number, or a directory count beyond 32767 met the
               // end of the file; nothing merged
  read_error,  // the device failed while reading; nothing merged
};

// What a merge reports, directory by directory, before the entries go in (the menu echoes it).
class LoadSink {
 public:
  virtual ~LoadSink() = default;
  // A directory of the file, in file order; replaced: its code was present, and that directory
  // went with its files.
  virtual void directory(const DirectoryRecord& /*record*/, bool /*replaced*/) {}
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
  // Merges everything into the store, raising the counters by the format's arithmetic, and
  // reports each directory to sink. Only after read() returned read; call once.
  void merge(LoadSink& sink);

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

// Reads the open index file whole and checks it; when it is valid, merges it into the store
// (with replace, the store is emptied just before, so only a valid file costs the catalogue),
// reporting to sink. Otherwise the store is unchanged. The file is left open.
[[nodiscard]] IndexReadResult load_index_file(IndexStore& store, TextFile& file, LoadSink& sink,
                                              IndexMerge how = IndexMerge::add);

}  // namespace talvor
