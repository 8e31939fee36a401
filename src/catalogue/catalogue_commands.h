#pragma once
// The menu commands that change the catalogue one directory (disk) at a time.

#include "store/session.h"

namespace talvor {

// "V": catalogues disks until the user declines another.
void add_directory_command(Session& session);
// "W": removes one directory and its files.
void remove_directory_command(Session& session);

}  // namespace talvor
