#pragma once
// The file search listing: for one specification, every matching entry of the file list with
// its directory code, size and date, then an empty line and the count.

#include <cstdint>

#include "listing/file_pattern.h"
#include "listing/listing_sink.h"
#include "store/index_store.h"

namespace talvor {

// Walks the file list and writes the entry lines, the empty line and the totals line into
// sink, until it asks to stop. Returns the number of entry lines written. Reads the store only.
std::int64_t list_matching_files(const IndexStore& store, const FilePattern& pattern, ListingSink& sink);

}  // namespace talvor
