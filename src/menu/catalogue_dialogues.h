#pragma once
// The menu commands that change the catalogue one directory (disk) at a time.

#include "menu/session.h"

namespace talvor {

// "V": catalogues disks until the user declines another. The disk is the folder, image or
// device named by INDEX ("A:" when unset), walked through session.disk or, when that is null,
// the source disk_source.h chooses for it; the scan is shown live.
void add_directory_command(Session& session);
// "W": removes one directory and its files.
void remove_directory_command(Session& session);

}  // namespace talvor
