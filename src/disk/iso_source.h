#pragma once
// An ISO 9660 image (or CD device) as a disk source: the primary volume only, as DOS saw a CD,
// read natively (iso_volume.h). A folder's handle is its extent.
//
// - Names: the version (";1") and the trailing "." of a name without extension removed; a name
//   beyond 8.3 gets an alias by the rules of short_names.h. Joliet and Rock Ridge names are
//   not used.
// - Attribute byte: 16 for a folder, 1 (read-only) for a file. Date and time: the recording
//   date, packed, the year clamped to 1980-2107. Size: the data length.
// - A folder whose extent lies outside the image or cannot be read, or a record that does not
//   fit its sector, sets read_problems().damaged; the walk goes on with the rest.

#include <string>
#include <vector>

#include "text/codepage.h"
#include "disk/disk_source.h"
#include "disk/image_reader.h"
#include "disk/iso_volume.h"

namespace talvor {

// The packed DOS date and time of a record's 7-byte recording date; the year clamped to 1980-2107.
DosDateTime packed_recording_date(const std::array<std::uint8_t, 7>& recorded);

class IsoSource : public DiskSource {
 public:
  // Takes ownership of image; root comes from find_iso9660_root. The start folder is the root.
  // code_page is not owned and must outlive the source.
  IsoSource(ImageReader image, IsoExtent root, const CodePage& code_page = active_code_page());

 protected:
  bool list_folder(const FolderHandle& folder, bool is_start, std::vector<ListedEntry>& entries) override;

 private:
  ImageReader image_;
  IsoFolderReader reader_;  // reads image_
  const CodePage& code_page_;
  std::vector<std::string> names_;  // reused for every folder
};

}  // namespace talvor
