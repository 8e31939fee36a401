#pragma once
// A FAT12/16/32 volume in an image file or on a block device as a disk source, read directly
// (fat_volume.h). A folder's handle is its first cluster (0 for the fixed root of FAT12/16).
//
// - Entries come in directory order with their stored name bytes, attribute byte, time and
//   date words and 32-bit size; subfolders list their "." and "..". Each has its long name
//   (fat_long_names.h) or else its 8.3 name as mdir shows it, and its time as wall-clock time.
// - Damage sets read_problems().damaged; the walk goes on with the sound part:
//   - a damaged folder (fat_volume.h): the entries read before the damage;
//   - a subfolder entry that names the root folder: not opened;
//   - a volume larger than the image (a truncated image, or a sector or cluster size that
//     makes the volume outgrow it): all that can be read;
//   - a file whose chain is broken (FatVolume::file_is_whole: it leaves the volume or the
//     image, loops, meets a free or bad cluster or another file's, ends too soon): listed, as
//     its entry is sound and names a file the disk holds, though not whole;
//   - a file larger than the whole volume: left out, as its entry is no file of this volume.
//   Files whose chains are whole stay as they are.

#include <vector>

#include "disk/disk_source.h"
#include "disk/fat_volume.h"
#include "disk/image_reader.h"
#include "text/codepage.h"

namespace talvor {

class FatSource : public DiskSource {
 public:
  // Takes ownership of image; layout describes the volume in it (find_fat_volume). The start
  // folder is the root. code_page, of the 8.3 names, is not owned and must outlive the source.
  FatSource(ImageReader image, const FatLayout& layout, const CodePage& code_page = active_code_page());

  // The file's cluster chain, as far as it holds the file's size.
  ImageReader open_file(const ListedEntry& entry) override;

 protected:
  bool list_folder(const FolderHandle& folder, bool is_start, std::vector<ListedEntry>& entries) override;

 private:
  ImageReader image_;
  FatVolume volume_;                // reads image_
  std::vector<ListedEntry> found_;  // reused for every folder
};

}  // namespace talvor
