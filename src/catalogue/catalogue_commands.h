#pragma once
// The menu commands that change the catalogue one directory (disk) at a time.

#include <string>
#include <string_view>

#include "store/session.h"

namespace talvor {

// "V": catalogues disks until the user declines another. The disk is the folder named by INDEX
// ("A:" when unset), walked through session.enumeration or, when that is null, the host's.
void add_directory_command(Session& session);
// "W": removes one directory and its files.
void remove_directory_command(Session& session);

// A typed directory code: its first 3 characters, padded with blanks to 3, a to z folded to
// capitals; every other character stays.
std::string normalise_directory_code(std::string_view typed);

}  // namespace talvor
