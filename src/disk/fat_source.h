#pragma once
// A FAT12/16/32 volume in an image file or on a block device as a disk source, read directly
// (fat_volume.h). A folder's handle is its first cluster (0 for the fixed root of FAT12/16).
//
// - Entries come in directory order with their stored name bytes, attribute byte, time and
//   date words and 32-bit size; subfolders list their "." and "..".
// - A damaged volume (fat_volume.h), or a subfolder entry that names the root folder, sets
//   read_problems().damaged; such a subfolder is not opened, the walk goes on with the rest.

#include <vector>

#include "disk/disk_source.h"
#include "disk/fat_volume.h"
#include "disk/image_reader.h"

namespace talvor {

class FatSource : public DiskSource {
 public:
  // Takes ownership of image; layout describes the volume in it (find_fat_volume). The start
  // folder is the root.
  FatSource(ImageReader image, const FatLayout& layout);

 protected:
  bool list_folder(const FolderHandle& folder, bool is_start, std::vector<ListedEntry>& entries) override;

 private:
  ImageReader image_;
  FatVolume volume_;             // reads image_
  std::vector<FatEntry> found_;  // reused for every folder
};

}  // namespace talvor
