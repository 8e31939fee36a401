#pragma once
// Reading an index file into the store, and the merge rules, stated once: the start-up load,
// "L", "S", the shell's loads and the streamed search (index_stream.h) all go through here.
// The whole file is read and checked first, so a file that turns out not to be an index file
// (or cannot be read to its end) changes nothing; only a file read whole is merged:
//   - the count of line 2 is added to the directory count, the entry lines to the entry count;
//   - a directory line whose code is present replaces that directory: the old record goes, the
//     counters fall by its figures, and every entry of that code goes with it, whichever file
//     it came from (a code of fewer than three characters matches no entry); all of that before
//     any entry of the file goes in;
//   - the entries go into the sorted file list as inserting each ascending run of lines (a line
//     whose key is smaller than the one before starts a run) through a carried position, from
//     the head of the list for each run, leaves them: among equal keys a later file's entries
//     and a later run's entries stand in front (sort_entry_runs puts the runs in that order
//     first, so the merge is one forward pass).
// What makes a file invalid is the reader's (index_reader.h): a malformed number anywhere, or a
// directory count beyond 16 bits that the file's lines do not meet. Blank lines after the last
// entry line with text hold nothing.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/textfile.h"
#include "indexfile/companion_load.h"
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
  // The file's companion (companion_load.h) was there but damaged: one line that says so, after
  // the file's directories.
  virtual void companion_damaged(const std::string& /*line*/) {}
};

// Whether a read attaches the index file's companion (its entries' paths, long names, bytes).
enum class CompanionUse { attach, ignore };

// Which entries a read keeps: a plain function of the 14 key characters (at key) and a context
// it does not own. Without a function, every entry.
struct KeyFilter {
  const void* context = nullptr;
  bool (*wanted)(const void* context, const char* key) = nullptr;
  bool operator()(const char* key) const { return wanted == nullptr || wanted(context, key); }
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

  // Reads the open file from its start to its end by the format's rules, keeping the entries
  // wanted wants (every line still counts, and still forms the runs). Call once.
  // With CompanionUse::attach, the companion file beside it gives the kept entries their details,
  // read as reading says (companion_load.h).
  [[nodiscard]] IndexReadResult read(TextFile& file, const KeyFilter& wanted = {},
                                     CompanionUse companion = CompanionUse::attach, const CompanionReading& reading = {});
  // Merges everything into the store by the rules above and reports each directory to sink.
  // Only after read() returned read; call once.
  void merge(LoadSink& sink);

  // What read() found, until merge(): the count of line 2 and the directory lines in file order
  // (linked through next). For a check of the file before it is merged (index_damage.h).
  std::int64_t directory_count() const { return directory_count_; }
  const DirectoryRecord* first_directory() const { return directories_; }

 private:
  void release_all();

  IndexStore& store_;
  std::int64_t directory_count_ = 0;
  DirectoryRecord* directories_ = nullptr;  // in file order, linked through next
  FileEntry* entries_ = nullptr;            // the kept entries in file order, linked through next
  std::vector<FileEntry*> run_starts_;      // the first kept entry of each ascending run
  long long entry_lines_ = 0;
  std::string companion_problem_;  // the line for a damaged companion; empty when none
};

// What a valid file does to the store: merged into it, or in its place ("L").
enum class IndexMerge { add, replace };

// Reads the open index file whole and checks it; when it is valid, merges it into the store
// (with replace, the store is emptied just before, so only a valid file costs the catalogue),
// reporting to sink. Otherwise the store is unchanged. The file is left open.
[[nodiscard]] IndexReadResult load_index_file(IndexStore& store, TextFile& file, LoadSink& sink,
                                              IndexMerge how = IndexMerge::add);

}  // namespace talvor
