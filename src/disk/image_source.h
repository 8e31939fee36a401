#pragma once
// The disk source for an image's bytes: the FAT volume in it (partition 1 to 4 of its MBR
// partition table when partition is not 0), else the ISO 9660 volume (not with a partition).
// Damage its container found counts as the source's own (read_problems().damaged from the
// start); an image with neither volume is not a disk, unless its container is damaged: then
// that is what the source reports.

#include <memory>

#include "disk/container.h"
#include "disk/disk_source.h"
#include "disk/found_entry.h"

namespace talvor {

std::unique_ptr<DiskSource> source_for_image(OpenedImage opened, int partition);

// A source without a start folder that reports problems.
std::unique_ptr<DiskSource> unread_source(const ReadProblems& problems);

}  // namespace talvor
