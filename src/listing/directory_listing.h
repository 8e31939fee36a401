#pragma once
// The directory listing: for each specification the user types, every directory whose code
// matches its code part, with the stored totals and the description, followed by the
// directory's files that match, four cells to a line; then the count of cells.

#include <vector>

#include "listing/file_pattern.h"
#include "listing/listing_sink.h"
#include "store/index_store.h"

namespace talvor {

inline constexpr int files_per_line = 4;

// The matching directories of one specification in list order, each with the entries it shows
// in file list order: those of directories[s] are entries[starts[s]] up to entries[starts[s + 1]].
// Each directory shows the entries that match the specification's name and extension with the
// directory's own code in the code part. The file list is walked once for the whole
// specification, not once per directory.
struct DirectoryGroups {
  std::vector<const DirectoryRecord*> directories;
  std::vector<std::size_t> starts;
  std::vector<const FileEntry*> entries;
};
DirectoryGroups group_directory_entries(const IndexStore& store, const FilePattern& pattern);

// The listing of one specification, of the groups above, into sink up to the totals line or
// until the sink asks to stop: for each directory its header line, its description, an empty
// line, its file lines and an empty line after them (when it shows files). Returns the number
// of file cells written. Reads the store only.
std::int64_t list_directories(const IndexStore& store, const FilePattern& pattern, ListingSink& sink);

}  // namespace talvor
