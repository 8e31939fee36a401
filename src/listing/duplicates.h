#pragma once
// Files that stand on more than one disk. The file list is sorted by name, extension and
// directory code, so every copy of one name and extension stands in one run, its entries in
// directory-code order; one pass over the list finds every group.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "listing/entry_filter.h"
#include "listing/file_pattern.h"
#include "store/index_store.h"

namespace talvor {

struct DuplicateSelection {
  // Only entries matching one of these patterns take part; no pattern means every entry.
  std::vector<FilePattern> patterns;
  // Only entries passing the filter take part.
  EntryFilter filter;
  // false: a group is name, extension, size and date; true: name and extension only.
  bool by_name = false;
};

// A group's entries, in directory-code order (entries of one code in list order).
using DuplicateGroup = std::span<const FileEntry* const>;

// Calls found(group) for every group of taking-part entries with equal name and extension (and,
// unless by_name, equal size and date) that holds entries of at least two different directory
// codes. Groups come in name and extension order; the groups of one name and extension in
// ascending size, then date (the packed value). A group is only valid during its call.
// The store is read only. Returns the number of groups.
std::int64_t find_duplicate_groups(const IndexStore& store, const DuplicateSelection& selection,
                                   const std::function<void(DuplicateGroup)>& found);
// The same over entries given in the file list's order (as a streamed read of index files
// returns them); they must outlive the call.
std::int64_t find_duplicate_groups(std::span<const FileEntry> entries, const DuplicateSelection& selection,
                                   const std::function<void(DuplicateGroup)>& found);

}  // namespace talvor
