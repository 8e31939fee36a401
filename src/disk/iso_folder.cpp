/*
 * Reads one ISO 9660 folder into entries and gives the name DOS showed of an identifier.
 * read_iso_folder starts the reader at the extent, takes its sectors one by one and parses records
 * in each with read_iso_record. A run of multi-extent records with one identifier becomes one item
 * with their summed size. Damage is noted in the result and the reading goes on.
 */
#include "disk/iso_folder.h"

#include <string_view>

namespace talvor {
namespace {

std::string_view bytes_of(std::span<const std::uint8_t> span) {
  return {reinterpret_cast<const char*>(span.data()), span.size()};
}

}  // namespace

std::string_view iso_name(std::string_view identifier) {
  std::string_view name = identifier;
  const std::size_t version = name.rfind(';');
  // For example "README.;1" loses ";1" and then its final "."; "A;B" keeps its ";" because "B" is
  // not digits.
  if (version != std::string_view::npos && name.find_first_not_of("0123456789", version + 1) == std::string_view::npos) {
    name = name.substr(0, version);
  }
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  return name;
}

IsoFolderRead read_iso_folder(IsoFolderReader& reader, IsoExtent extent, const RockRidgeNames* rock_ridge,
                              std::uint32_t most_sectors, std::vector<IsoItem>& items) {
  items.clear();
  IsoFolderRead result;
  bool continued = false;  // the last item goes on in the next record
  bool cut = false;        // most_sectors ended the reading
  if (!reader.start(extent)) {
    result.damaged = true;
    return result;
  }
  std::uint32_t sectors = 0;
  for (std::span<const std::uint8_t> sector = reader.next_sector(); !sector.empty(); sector = reader.next_sector()) {
    // Counted before the check: with most_sectors 2, the third sector sets cut and is not read.
    if (sectors++ == most_sectors) {
      cut = true;
      break;
    }
    IsoRecord record;
    std::size_t length = 0;
    // Moves on by each record's length; any result other than a record ends this sector.
    for (std::size_t at = 0;; at += length) {
      const IsoRecordRead read = read_iso_record(sector, at, record, length);
      if (read == IsoRecordRead::damaged) result.damaged = true;
      if (read != IsoRecordRead::record) break;
      if (record.is_self_or_parent()) continue;
      const bool multi = !record.is_directory() && (record.flags & IsoRecord::flag_multi_extent) != 0;
      const bool outside = !record.is_directory() && record.extent.bytes > 0 && !reader.inside(record.extent);
      // Merged only while the previous record carried the multi-extent flag and has the same
      // identifier.
      if (continued && !record.is_directory() && items.back().identifier == bytes_of(record.identifier)) {
        IsoItem& item = items.back();
        item.size += record.extent.bytes;
        item.outside_image = item.outside_image || outside;
        continued = multi;
        continue;
      }
      if (continued) result.damaged = true;  // the rest of a multi-extent file is missing
      IsoItem& item = items.emplace_back();
      item.first = record.extent;
      item.size = record.extent.bytes;
      item.recorded = record.recorded;
      item.flags = record.flags;
      item.identifier = bytes_of(record.identifier);
      item.outside_image = outside;
      if (rock_ridge != nullptr) {
        (void)rock_ridge->name(record.system_use, item.rock_ridge_name);
        item.relocated = record.is_directory() && rock_ridge->relocated(record.system_use);
      }
      continued = multi;
    }
  }
  // An unfinished multi-extent file is not damage when the sector limit cut the reading, since its
  // rest may lie beyond.
  if ((continued && !cut) || reader.damaged()) result.damaged = true;
  // Nothing of the folder could be read at all; a folder of no sectors is empty.
  result.listed = sectors > 0 || !reader.damaged();
  return result;
}

}  // namespace talvor
