#pragma once
// The disk scanner: walks a drive or folder tree through a DOS-style enumeration and makes a
// FileEntry for every file it finds, showing each as it reads it: four to a line, a header and
// an empty line for every subfolder, and a totals line at the end.

#include <string>
#include <string_view>

#include "catalogue/scan_chain.h"
#include "console/console.h"
#include "disk/dos_enumeration.h"
#include "store/index_store.h"

namespace talvor {

// The path a scan walks: the environment variable INDEX, or "A:" when it is unset or empty; a
// drive letter in lower case ("a:", "b:\GAMES") is upper-cased. It is not cut: on Linux a cut
// path names another folder, or none.
std::string disk_path();

// Walks the tree at path, depth first in the enumeration's order, and catalogues it for record.
// chain must be empty; it receives the new entries (records of store's pool, not in its lists)
// in the order found, each carrying record's code. Afterwards record.total_k and
// record.file_count hold the total in K and the count (64-bit: their true values); nothing else of the
// record changes. The listing and its totals line are on the console. A folder that cannot be
// found adds nothing: a missing disk gives "0 files  totaal   0K". What the enumeration reports
// it could not read (read_problems) follows the totals line, one line per kind of problem.
void scan_disk(Console& console, IndexStore& store, DosEnumeration& enumeration, std::string_view path,
               DirectoryRecord& record, ScanChain& chain);

}  // namespace talvor
