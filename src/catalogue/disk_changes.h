#pragma once
// What changed on a disk since it was catalogued: a fresh scan (a scan chain, in the order
// found) against the entries of that disk's code in the store. Files are matched by name and
// extension; a file is changed when its size in K or its packed date differs.
//
// Two files with one name and extension on one disk (the same 8.3 name in two folders) are
// compared as a multiset. Within one name and extension: first every catalogued entry is paired
// with a scanned entry of equal size and date (these are unchanged); the remaining ones are then
// paired in order, the store's in list order with the scan's in the order inserting the scan
// would give them (the later found first, as the file list holds copies of one disk), and each
// such pair is changed; what is left over on the scan's side is added, on the store's removed.
// So a file copied to a second folder is one "+", and of two equal-named files that both grew
// each gets its own "~".
//
// Where both sides know an entry's folder and long name (the store's details), those decide
// first: a catalogued entry meets the scanned one at the same place ("~" when its size, in K or
// in bytes, or its date differs), and one whose place the scan does not hold is "-" (a file
// moved to another folder is a "-" and a "+"). Catalogued entries that know no place then meet
// the scanned entries left by name alone, as above.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/scan_chain.h"
#include "store/index_store.h"

namespace talvor {

enum class ChangeKind : char { added = '+', removed = '-', changed = '~' };

struct DiskChange {
  ChangeKind kind = ChangeKind::added;
  // added and changed: the scanned entry (new size and date); removed: the catalogued one.
  const FileEntry* entry = nullptr;
  // changed only: the catalogued entry it replaces; otherwise null.
  const FileEntry* previous = nullptr;
};

struct DiskChanges {
  // In entry-key order; within one name and extension the changed first, then the removed,
  // then the added, each in the pairing order above.
  std::vector<DiskChange> changes;
  std::int64_t added = 0;
  std::int64_t removed = 0;
  std::int64_t changed = 0;

  bool any() const { return !changes.empty(); }
};

// Compares the chain's entries with the store's entries whose dir_code is code. The chain is
// read, not changed or relinked (so inserting it afterwards gives what a fresh add gives); the
// entries referred to belong to the chain and the store, and must outlive the result. Costs a
// sort of the chain (n log n) and one pass over the file list.
[[nodiscard]] DiskChanges compare_disk(const IndexStore& store, std::string_view code, const ScanChain& chain);

// "+ ", "- " or "~ " and the entry's line as the file search shows it (the scanned entry for
// "+" and "~", the catalogued one for "-"). No line end.
void append_change_line(std::string& line, const DiskChange& change);

// "2 toegevoegd, 1 verwijderd, 1 veranderd": always all three counts. No line end.
void append_change_counts(std::string& line, const DiskChanges& changes);

}  // namespace talvor
