#pragma once
// An archive's members reported as a walk reports a folder: a folder named after the archive
// (its 8.3 alias and long name), inside it the archive's folders and files, each folder's
// entries given 8.3 aliases as a host folder's are (disk/short_names.h). A member's time is the
// archive's own (its DOS date and time from the local time); one without a time takes the
// archive file's date.

#include <vector>

#include "archive/archive_members.h"
#include "disk/disk_walk.h"
#include "text/codepage.h"

namespace talvor {

// Reports to sink: enter_folder() for the archive's folder, its contents depth first, each
// folder's files and folders in the order the archive first names them, leave_folder(). Nothing
// when there are no members. Time and memory grow with the members and their paths' lengths.
void walk_archive_members(const FoundEntry& archive, const std::vector<ArchiveMember>& members,
                          const CodePage& code_page, WalkSink& sink);


}  // namespace talvor
