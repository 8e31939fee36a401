#pragma once
// Putting a chain of file entries in key order before it is merged into the file list, so an
// index file whose entry lines are out of order loads in n log n instead of n * N.

#include "store/records.h"

namespace talvor {

// Reorders the chain that starts at first (linked through next, the last next null) and
// returns its new first entry. The chain is cut into ascending runs where a key is smaller
// than the one before it. The result is in key order; among equal keys, the entries of a later
// run stand in front of those of an earlier one, and within a run they keep the chain's order.
// That is exactly the order that inserting each run through a carried position, starting afresh
// from the head of the list for each run, leaves them in. A chain that is one run (every chain
// a writer produced) is returned as it is, untouched and without any allocation.
FileEntry* sort_entry_runs(FileEntry* first);

}  // namespace talvor
