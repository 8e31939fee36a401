#pragma once
// The file search listing: for each specification the user types, every matching entry of the
// file list with its directory code, size and date, then an empty line and the count.

#include "listing/file_pattern.h"
#include "listing/pager.h"
#include "store/session.h"

namespace talvor {

// Asks for specifications on the screen and lists each into destination until the answer is
// empty (or the destination has failed). Invalid answers are reported on the screen and asked
// again. Reads the store only.
void file_search_listing(Session& session, ListingOutput& destination);

// The listing of one valid specification: sets the pager's start values, walks the file list
// and writes the entry lines, the empty line and the totals line (the last two only when the
// user did not end with "E"). Returns the number of entry lines written.
std::int64_t list_matching_files(Pager& pager, const IndexStore& store, const FilePattern& pattern);

}  // namespace talvor
