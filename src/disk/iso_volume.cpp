/*
 * Locates the ISO 9660 volume descriptors in an image, either at its start or inside an MBR
 * partition, and notes where the primary and any Joliet root folders lie. It also parses single
 * directory records out of a sector buffer and feeds a folder's extent one sector at a time.
 * IsoFolderReader::start() must come before next_sector(), which reuses one 2048-byte buffer, so
 * each span it returns holds only until the next call. Each extent is measured against the image
 * size, and each record against its sector, so damaged data ends a walk instead of reading
 * outside.
 */
#include "disk/iso_volume.h"

#include <algorithm>

#include "disk/partition_table.h"

namespace talvor {
namespace {

// The descriptor set begins at sector 16 of the volume.
constexpr std::uint64_t first_descriptor = 16;
// Caps the scan at 64 descriptors so an image without a terminator still ends.
constexpr std::uint64_t most_descriptors = 64;
constexpr std::uint8_t primary_descriptor = 1;
constexpr std::uint8_t supplementary_descriptor = 2;
constexpr std::size_t escape_sequences_offset = 88;
constexpr std::uint8_t descriptor_terminator = 255;
constexpr std::size_t root_record_offset = 156;
constexpr std::size_t record_fixed_bytes = 33;  // of a directory record, before its identifier
// No CD folder comes near this; a larger length is damage, not a folder.
constexpr std::uint32_t largest_folder_bytes = 16 * 1024 * 1024;

// Field offsets of a directory record; numbers are stored both little- and big-endian, the
// little-endian half first.
constexpr std::size_t record_extent = 2;
// Only the little-endian half of each both-endian number is read.
constexpr std::size_t record_data_length = 10;
constexpr std::size_t record_recorded = 18;
constexpr std::size_t record_flags = 25;
constexpr std::size_t record_identifier_length = 32;

// Comparing against image_size - offset avoids overflowing offset plus the extent's end; for
// example, sector 400 with 2048 bytes ends at 821248, which fits a 1 MiB image at offset 0.
bool extent_inside(IsoExtent extent, std::uint64_t offset, std::uint64_t image_size) {
  return offset <= image_size &&
         std::uint64_t{extent.sector} * iso_block_bytes + extent.bytes <= image_size - offset;
}

IsoExtent root_of(std::span<const std::uint8_t> descriptor) {
  // The root record is at byte 156: its 33 fixed bytes plus a one-byte identifier.
  std::span<const std::uint8_t> root = descriptor.subspan(root_record_offset, record_fixed_bytes + 1);
  return {le32(root, record_extent), le32(root, record_data_length)};
}

// A supplementary descriptor's escape sequences name the UCS-2 levels of Joliet.
bool is_joliet(std::span<const std::uint8_t> descriptor) {
  const std::uint8_t* escape = descriptor.data() + escape_sequences_offset;
  // The escape sequences start at byte 88 of the 2048-byte descriptor, so the three reads stay
  // inside it.
  return escape[0] == '%' && escape[1] == '/' && (escape[2] == '@' || escape[2] == 'C' || escape[2] == 'E');
}

// The volume whose descriptors begin at sector 16 from offset.
std::optional<IsoVolumeStart> volume_at(const ImageReader& image, std::uint64_t offset) {
  std::array<std::uint8_t, iso_block_bytes> descriptor{};
  std::optional<IsoVolumeStart> found;
  std::optional<IsoExtent> joliet;
  for (std::uint64_t n = first_descriptor; n < first_descriptor + most_descriptors; ++n) {
    if (!image.read(offset + n * iso_block_bytes, descriptor)) break;
    // A descriptor holds its type byte and then the identifier CD001 in bytes 1 to 5; anything
    // else, or the terminator type, ends the scan.
    if (descriptor[1] != 'C' || descriptor[2] != 'D' || descriptor[3] != '0' || descriptor[4] != '0' ||
        descriptor[5] != '1' || descriptor[0] == descriptor_terminator) {
      break;
    }
    // Only the first primary descriptor and the first Joliet supplementary one count.
    if (descriptor[0] == primary_descriptor && !found) {
      found = IsoVolumeStart{offset, root_of(descriptor), std::nullopt};
    } else if (descriptor[0] == supplementary_descriptor && !joliet && is_joliet(descriptor)) {
      joliet = root_of(descriptor);
    }
  }
  if (!found) return std::nullopt;
  // Only the Joliet root is checked against the image here; the primary root is kept even when
  // outside, so reading it reports damage.
  if (joliet && extent_inside(*joliet, offset, image.size())) found->joliet_root = joliet;
  return found;
}

}  // namespace

std::optional<IsoVolumeStart> find_iso9660_volume(const ImageReader& image, int partition) {
  // Partition 0 tries the image's start and then the partition table; a numbered partition skips
  // the start.
  if (partition == 0) {
    if (std::optional<IsoVolumeStart> volume = volume_at(image, 0)) return volume;
  }
  const std::optional<std::array<PartitionEntry, 4>> table = read_partition_table(image);
  if (!table) return std::nullopt;
  for (std::size_t i = 0; i < table->size(); ++i) {
    // Partition n is table index n - 1; for example, partition 2 tries only (*table)[1].
    if (partition != 0 && static_cast<std::size_t>(partition) != i + 1) continue;
    if (!(*table)[i].used()) continue;
    if (std::optional<IsoVolumeStart> volume = volume_at(image, (*table)[i].offset)) return volume;
  }
  return std::nullopt;
}

IsoRecordRead read_iso_record(std::span<const std::uint8_t> sector, std::size_t at, IsoRecord& record, std::size_t& length) {
  // An offset past the end, fewer than 33 bytes left, or a zero length byte means this sector's
  // records are done.
  if (at >= sector.size() || sector.size() - at < record_fixed_bytes || sector[at] == 0) return IsoRecordRead::sector_end;
  length = sector[at];
  if (length < record_fixed_bytes || length > sector.size() - at) return IsoRecordRead::damaged;
  std::span<const std::uint8_t> bytes = sector.subspan(at, length);
  const std::size_t identifier_length = bytes[record_identifier_length];
  // An identifier running past the record's length makes the record damaged.
  if (record_fixed_bytes + identifier_length > length) return IsoRecordRead::damaged;
  record.extent = {le32(bytes, record_extent), le32(bytes, record_data_length)};
  std::copy_n(bytes.begin() + record_recorded, record.recorded.size(), record.recorded.begin());
  record.flags = bytes[record_flags];
  record.identifier = bytes.subspan(record_fixed_bytes, identifier_length);
  // An even identifier length is followed by one pad byte.
  std::size_t system_use = record_fixed_bytes + identifier_length + (identifier_length % 2 == 0 ? 1 : 0);
  // When an even identifier ends exactly at the record's end, the pad byte would pass it; min then
  // leaves an empty system use area.
  record.system_use = bytes.subspan(std::min(system_use, length));
  return IsoRecordRead::record;
}

bool IsoFolderReader::inside(IsoExtent extent) const { return extent_inside(extent, offset_, image_.size()); }

bool IsoFolderReader::start(IsoExtent extent) {
  // The reset comes first so that after a failed start next_sector() returns empty.
  damaged_ = false;
  next_ = 0;
  sectors_ = 0;
  if (!extent_inside(extent, offset_, image_.size()) || extent.bytes > largest_folder_bytes) {
    damaged_ = true;
    return false;
  }
  extent_ = extent;
  // Rounds up: 2049 bytes are 2 sectors and 0 bytes none; the 16 MiB cap keeps the count well
  // within 32 bits.
  sectors_ = static_cast<std::uint32_t>((std::uint64_t{extent.bytes} + iso_block_bytes - 1) / iso_block_bytes);
  return true;
}

std::span<const std::uint8_t> IsoFolderReader::next_sector() {
  if (next_ >= sectors_) return {};
  // Whole sectors, also where the extent ends within one: records never cross a sector, and
  // what follows the last record of a sector is padding.
  if (!image_.read(offset_ + (std::uint64_t{extent_.sector} + next_) * iso_block_bytes, sector_)) {
    damaged_ = true;
    // The folder is marked finished, so later calls return empty without reading again.
    next_ = sectors_;
    return {};
  }
  ++next_;
  return sector_;
}

}  // namespace talvor
