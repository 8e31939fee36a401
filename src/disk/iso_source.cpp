/*
 * Presents an ISO 9660 volume as a disk source. The constructor probes the root's first record for
 * Rock Ridge and sets up Joliet matching. list_folder() reads one folder's records through the
 * shared folder reader, turns each into a DOS-style entry and picks its long name. open_file()
 * slices a file's data out of the image by the extent kept in its handle. items_ and joliet_names_
 * are reused, so each listing overwrites the last one's items.
 */
#include "disk/iso_source.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "disk/disk_names.h"
#include "disk/file_bytes.h"
#include "disk/short_names.h"

namespace talvor {

// The year byte counts from 1900, so 80 is 1980 and 207 is 2107; for example 99, 12, 31 packs the
// date as 19 << 9 | 12 << 5 | 31.
DosDateTime packed_recording_date(const std::array<std::uint8_t, 7>& when) {
  const int year = 1900 + when[0];
  if (year < 1980) return earliest_dos_date_time;
  if (year > 2107) return latest_dos_date_time;
  // The masks keep a bad month or hour from spilling into the next field; seconds are halved, as
  // DOS stores them in two-second steps, so 59 becomes 29.
  return {static_cast<std::uint16_t>((year - 1980) << 9 | (when[1] & 15) << 5 | (when[2] & 31)),
          static_cast<std::uint16_t>((when[3] & 31) << 11 | (when[4] & 63) << 5 | (std::min<int>(when[5], 59) / 2))};
}

WallClock recorded_wall_time(const std::array<std::uint8_t, 7>& when) {
  WallClock wall;
  // An unrecorded date is all zeros, so month 0 returns wall as WallClock defaults it.
  if (when[1] < 1 || when[1] > 12 || when[2] < 1 || when[2] > 31) return wall;
  wall.year = static_cast<std::int16_t>(1900 + when[0]);
  wall.month = when[1];
  wall.day = when[2];
  // An impossible time keeps the date but leaves the time fields at their defaults.
  if (when[3] < 24 && when[4] < 60 && when[5] < 60) {
    wall.hour = when[3];
    wall.minute = when[4];
    wall.second = when[5];
  }
  return wall;
}

IsoSource::IsoSource(ImageReader image, const IsoVolumeStart& volume, const CodePage& code_page)
    : image_(std::move(image)), reader_(image_, volume.offset), code_page_(code_page), volume_offset_(volume.offset) {
  // identity holds the extent's sector and reach its byte count; list_folder() turns them back
  // into an extent.
  start_ = FolderHandle{volume.root.sector, 0, volume.root.bytes};
  if (image_.damaged()) problems_.damaged = true;  // a container found damaged as it was opened
  // Rock Ridge announces itself in the root's own record, the first of the root folder.
  if (reader_.start(volume.root)) {
    std::span<const std::uint8_t> sector = reader_.next_sector();
    IsoRecord record;
    std::size_t length = 0;
    // The first record of the root's first sector is checked, and only when its identifier is 0 or
    // 1.
    if (read_iso_record(sector, 0, record, length) == IsoRecordRead::record && record.is_self_or_parent()) {
      rock_ridge_ = RockRidgeNames::find(image_, volume.offset, record.system_use);
    }
  }
  // The Joliet matcher gets a pointer into rock_ridge_, so rock_ridge_ is settled first and must
  // not be reassigned afterwards.
  if (volume.joliet_root) joliet_ = std::make_unique<JolietNames>(image_, volume, rock_ridge_ ? &*rock_ridge_ : nullptr);
}

ImageReader IsoSource::open_file(const ListedEntry& entry) {
  if ((entry.found.attribute & attribute_directory) != 0) return ImageReader();
  // A file's handle holds its first sector as identity, so its data start that many 2048-byte
  // blocks past the volume's offset.
  const std::uint64_t offset = volume_offset_ + entry.folder.identity * iso_block_bytes;
  // Data that run past the image's end: the file ends with the image.
  const std::uint64_t inside = offset < image_.size() ? image_.size() - offset : 0;
  ImageReader file = image_slice(image_, offset, std::min(entry.found.size, inside));
  if (inside < entry.found.size) file.mark_damaged();
  return file;
}

bool IsoSource::list_folder(const FolderHandle& folder, bool, std::vector<ListedEntry>& entries) {
  constexpr std::uint64_t most = std::numeric_limits<std::uint32_t>::max();
  // Handles are 64-bit but extents 32-bit; larger values are refused rather than truncated.
  if (folder.identity > most || folder.reach > most) return false;
  const IsoExtent extent{static_cast<std::uint32_t>(folder.identity), static_cast<std::uint32_t>(folder.reach)};
  const IsoFolderRead read =
      read_iso_folder(reader_, extent, rock_ridge_ ? &*rock_ridge_ : nullptr, std::numeric_limits<std::uint32_t>::max(), items_);
  if (read.damaged) problems_.damaged = true;
  if (!read.listed) return false;
  // One empty string per item, so an item without a Joliet match falls through to Rock Ridge and
  // then to the ISO name.
  joliet_names_.assign(items_.size(), std::string());
  if (joliet_) joliet_->name(extent, items_, joliet_names_);

  std::vector<std::string_view> names;
  names.reserve(items_.size());
  entries.reserve(items_.size());
  for (std::size_t i = 0; i < items_.size(); ++i) {
    IsoItem& item = items_[i];
    const std::string_view name = iso_name(item.identifier);
    // The ISO names are gathered so that make_short_names() sees the whole folder at once when it
    // makes aliases.
    names.push_back(name);
    ListedEntry& entry = entries.emplace_back();
    entry.found.attribute = item.is_directory() ? attribute_directory : attribute_read_only;
    if ((item.flags & IsoRecord::flag_hidden) != 0) entry.found.attribute |= attribute_hidden;
    const DosDateTime stamp = packed_recording_date(item.recorded);
    entry.found.date = stamp.date;
    entry.found.time = stamp.time;
    entry.found.modified = recorded_wall_time(item.recorded);
    entry.found.size = item.size;
    // A folder's extent is its handle; a file's tells open_file() where its data lie.
    entry.folder = FolderHandle{item.first.sector, 0, item.first.bytes};
    // Data beyond the image flag damage, but the entry is still listed.
    if (item.outside_image) problems_.damaged = true;
    if (!joliet_names_[i].empty()) {
      entry.found.long_name = std::move(joliet_names_[i]);
    } else if (!item.rock_ridge_name.empty()) {
      entry.found.long_name = std::move(item.rock_ridge_name);
    } else {
      entry.found.long_name = long_name_of_bytes(name, code_page_);
    }
  }
  std::vector<std::string> aliases = make_short_names(names, code_page_);
  // Aliases come back in the order of names, so index i matches entry i.
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i].found.set_name(aliases[i]);
  return true;
}

}  // namespace talvor
