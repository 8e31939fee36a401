#pragma once
// The directory listing: for each specification the user types, every directory whose code
// matches its code part, with the stored totals and the description, followed by the
// directory's files that match, four cells to a line; then the count of cells. When printing, a
// directory that would not fit on the rest of the page begins a new one.

#include <vector>

#include "listing/file_pattern.h"
#include "listing/pager.h"
#include "store/session.h"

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

// Asks for specifications on the screen and lists each into destination until the answer is
// empty (or the destination has failed). Reads the store only.
void directory_listing(Session& session, ListingOutput& destination);

// The listing of one valid specification, from the pager's start values to the totals line,
// of the groups above. Returns the number of file cells written.
std::int64_t list_directories(Pager& pager, const IndexStore& store, const FilePattern& pattern);

}  // namespace talvor
