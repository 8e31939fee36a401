#pragma once
// The menu commands that change the catalogue one directory (disk) at a time.

#include <string>
#include <string_view>

#include "catalogue/scan_chain.h"
#include "disk/dos_enumeration.h"
#include "store/session.h"

namespace talvor {

// "V": catalogues disks until the user declines another. The disk is the folder, image or
// device named by INDEX ("A:" when unset), walked through session.enumeration or, when that is
// null, the source disk_source.h chooses for it.
void add_directory_command(Session& session);
// "W": removes one directory and its files.
void remove_directory_command(Session& session);

// The scan of "V": walks the disk at path for record into chain (see scan_disk), through
// session.enumeration or, when that is null, the source disk_source.h chooses for path;
// returns what could not be read.
ReadProblems scan_disk_at(Session& session, std::string_view path, DirectoryRecord& record, ScanChain& chain);

// A typed directory code: its first 3 characters, padded with blanks to 3, a to z folded to
// capitals; every other character stays.
std::string normalise_directory_code(std::string_view typed);

}  // namespace talvor
