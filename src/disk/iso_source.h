#pragma once
// An ISO 9660 image (or CD device) as a disk source: the primary volume's records, as DOS saw a
// CD, read natively (iso_volume.h); a folder's handle is its extent.
//
// - Names: the version (";1") and the trailing "." of a name without extension removed; a name
//   beyond 8.3 gets an alias by the rules of short_names.h. The long name: the Joliet name when
//   the image has a Joliet volume (matched as iso_joliet.h says), else the Rock Ridge name
//   (iso_rock_ridge.h), else the ISO name in UTF-8 (disk_names.h).
// - A file recorded in several extents (4 GiB or more) is one entry of their whole size.
// - Attribute byte: 16 for a folder, 1 (read-only) for a file, plus 2 (hidden) for a record
//   with the existence flag, which the walk leaves out as it leaves out hidden FAT entries.
//   Date and time: the recording date, packed, the year clamped to 1980-2107; as wall-clock
//   time, the recording date as recorded (its time zone byte ignored). Size: the data length.
// - Damage sets read_problems().damaged and the walk goes on with the rest: a folder whose
//   extent lies outside the image or cannot be read, a record that does not fit its sector,
//   a multi-extent file broken off (listed with what its records hold), a file whose data
//   reach past the end of the image (listed: its record is sound, its data are not whole).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "disk/disk_source.h"
#include "disk/image_reader.h"
#include "disk/iso_folder.h"
#include "disk/iso_joliet.h"
#include "disk/iso_rock_ridge.h"
#include "disk/iso_volume.h"
#include "text/codepage.h"

namespace talvor {

// The packed DOS date and time of a record's 7-byte recording date; the year clamped to 1980-2107.
DosDateTime packed_recording_date(const std::array<std::uint8_t, 7>& recorded);
// The recording date's fields as recorded; unknown for a month or day out of range (an
// unrecorded date is all zeros), 00:00:00 for a time out of range.
WallClock recorded_wall_time(const std::array<std::uint8_t, 7>& recorded);

class IsoSource : public DiskSource {
 public:
  // Takes ownership of image; volume comes from find_iso9660_volume. The start folder is the
  // primary root. code_page is not owned and must outlive the source.
  IsoSource(ImageReader image, const IsoVolumeStart& volume, const CodePage& code_page = active_code_page());

  // The file's data from its first extent on, as one run (as a multi-extent file is written).
  ImageReader open_file(const ListedEntry& entry) override;

 protected:
  bool list_folder(const FolderHandle& folder, bool is_start, std::vector<ListedEntry>& entries) override;

 private:
  ImageReader image_;
  IsoFolderReader reader_;  // reads image_
  const CodePage& code_page_;
  std::uint64_t volume_offset_;
  std::optional<RockRidgeNames> rock_ridge_;
  std::unique_ptr<JolietNames> joliet_;  // with a Joliet volume
  std::vector<IsoItem> items_;           // reused for every folder
  std::vector<std::string> joliet_names_;
};

}  // namespace talvor
