#pragma once
// The DOS-style enumeration of a FAT12/16/32 volume in an image file or on a block device,
// read directly (fat_volume.h).
//
// - Folders are named as the scan names them: the root path given at construction (the image
//   as INDEX names it), then the folder names below it, separated by "\" (or "/"), compared
//   without regard to case of the letters a to z.
// - Entries come in directory order with their stored name bytes, attribute byte, time and
//   date words and 32-bit size; subfolders list their "." and "..".
// - A damaged volume (fat_volume.h), or a folder entry that leads back to a folder already
//   listed under another path, sets read_problems().damaged; the walk goes on with the rest.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "disk/fat_volume.h"
#include "disk/image_reader.h"

namespace talvor {

class FatEnumeration : public DosEnumeration {
 public:
  // Takes ownership of image; layout describes the volume in it (find_fat_volume).
  FatEnumeration(std::string root, ImageReader image, const FatLayout& layout);

 protected:
  bool list_folder(std::string_view folder, std::vector<FoundEntry>& entries) override;

 private:
  // The first cluster of the folder at key (upper-case path below the root, "" for the root,
  // parts joined by "\"); nothing when no such folder is found.
  std::optional<std::uint32_t> resolve(const std::vector<std::string>& parts);

  std::string root_;
  std::unique_ptr<ImageReader> image_;  // the volume keeps a reference to it
  FatVolume volume_;
  std::unordered_map<std::string, std::uint32_t> folders_;  // key → first cluster
  std::unordered_map<std::uint32_t, std::string> listed_;   // first cluster → key it was listed under
};

}  // namespace talvor
