#pragma once
// Searching index files from the shell: several files combined the way merging them one after
// the other into an empty store ("L", then "S") combines them, and only the wanted entries
// handed out. The files are read and merged by the loader itself (index_loader.h), into a
// store of the search's own that keeps only the wanted entries, so the search and the store
// share one reader and one statement of the merge rules.

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "indexfile/index_damage.h"
#include "indexfile/index_loader.h"
#include "store/index_store.h"
#include "store/records.h"

namespace talvor {

enum class StreamResult { read, no_access, malformed, read_error };

struct StreamedIndex {
  StreamResult result = StreamResult::read;
  std::size_t failed_file = 0;               // index into the names when result is not read
  std::vector<FileEntry> entries;            // the wanted entries, in the store's order
  std::vector<DirectoryRecord> directories;  // every directory, in the store's order
  std::vector<std::string> companion_problems;  // a line for each damaged companion file
  // With a damage check: for each damaged file, its place among the names and what is wrong.
  std::vector<std::pair<std::size_t, std::string>> damage;

  // What is known of one of entries beyond its line (nothing unless details were asked for).
  EntryDetails::View detail(const FileEntry& entry) const;
  // Its folder and long name alone (EntryDetails::place); not known when none is.
  EntryDetails::View place(const FileEntry& entry) const;

  // With details: the merged store, and the slot of its details (IndexStore::detail_slot) of
  // the record entries[i] copies.
  std::unique_ptr<IndexStore> store;
  std::vector<std::size_t> slots;
};

// Reads the named files (host paths, taken whole) in order, each one whole, and returns the
// wanted entries and all directories as merging the files one after the other into an empty
// store leaves them (the records' links null). Reading stops at the first file that cannot be
// opened, is not a valid index file or cannot be read to its end; the result says which, and
// holds nothing else.
// With CompanionUse::attach, each file's companion is read and the entries' details are kept;
// with a keep function in filter too, only those of the lines it keeps (companion_load.h), and
// an entry whose line it left out is not among the entries handed out.
// With a damage check (index_damage.h), each file is checked as it is read; a damaged one is
// still merged, and named in damage.
[[nodiscard]] StreamedIndex read_wanted_entries(const std::vector<std::string>& names, const KeyFilter& wanted,
                                                CompanionUse companion = CompanionUse::ignore,
                                                IndexDamageCheck* check = nullptr, const CompanionFilter& filter = {});

}  // namespace talvor
