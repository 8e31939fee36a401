#pragma once
// The source of a scan, chosen from the disk path (INDEX):
//
//   FOLDER               a host folder (host_enumeration.h), as "A:" or "/media/stick"
//   IMAGE                a regular file or block device holding a FAT volume, a whole disk
//                        with an MBR partition table (its first FAT partition) or an ISO 9660
//                        volume, recognised by its content, not its name
//   IMAGE@N              partition N (1 to 4) of the MBR partition table of IMAGE
//   IMAGE\FOLDER\...     only that folder of the image and what lies below it
//
// An image part is the path up to its first "\". A file or device that holds none of these
// gives a source that lists nothing and reports not_a_disk; one that cannot be opened lists
// nothing and reports one unreadable folder. A path that names nothing is a host folder that
// is missing: an empty scan, as a drive without a disk.

#include <memory>
#include <string_view>

#include "disk/dos_enumeration.h"

namespace talvor {

// A fresh source for one scan of path; the caller owns it.
std::unique_ptr<DosEnumeration> open_disk_source(std::string_view path);

}  // namespace talvor
