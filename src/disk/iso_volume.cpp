#include "disk/iso_volume.h"

#include <algorithm>

namespace talvor {
namespace {

constexpr std::uint64_t first_descriptor = 16;
constexpr std::uint64_t most_descriptors = 64;
constexpr std::uint8_t primary_descriptor = 1;
constexpr std::uint8_t descriptor_terminator = 255;
constexpr std::size_t root_record_offset = 156;
constexpr std::size_t record_fixed_bytes = 33;  // of a directory record, before its identifier
// No CD folder comes near this; a larger length is damage, not a folder.
constexpr std::uint32_t largest_folder_bytes = 16 * 1024 * 1024;

// Field offsets of a directory record; numbers are stored both little- and big-endian, the
// little-endian half first.
constexpr std::size_t record_extent = 2;
constexpr std::size_t record_data_length = 10;
constexpr std::size_t record_recorded = 18;
constexpr std::size_t record_flags = 25;
constexpr std::size_t record_identifier_length = 32;

bool extent_inside(IsoExtent extent, std::uint64_t image_size) {
  return extent.sector <= image_size / iso_block_bytes &&
         extent.bytes <= image_size - std::uint64_t{extent.sector} * iso_block_bytes;
}

}  // namespace

std::optional<IsoExtent> find_iso9660_root(const ImageReader& image) {
  std::array<std::uint8_t, iso_block_bytes> descriptor{};
  for (std::uint64_t n = first_descriptor; n < first_descriptor + most_descriptors; ++n) {
    if (!image.read(n * iso_block_bytes, descriptor)) return std::nullopt;
    if (descriptor[1] != 'C' || descriptor[2] != 'D' || descriptor[3] != '0' || descriptor[4] != '0' ||
        descriptor[5] != '1' || descriptor[0] == descriptor_terminator) {
      return std::nullopt;
    }
    if (descriptor[0] == primary_descriptor) {
      std::span<const std::uint8_t> root(descriptor.data() + root_record_offset, record_fixed_bytes + 1);
      IsoExtent extent{le32(root, record_extent), le32(root, record_data_length)};
      if (!extent_inside(extent, image.size())) return std::nullopt;
      return extent;
    }
  }
  return std::nullopt;
}

IsoRecordRead read_iso_record(std::span<const std::uint8_t> sector, std::size_t at, IsoRecord& record, std::size_t& length) {
  if (at >= sector.size() || sector.size() - at < record_fixed_bytes || sector[at] == 0) return IsoRecordRead::sector_end;
  length = sector[at];
  if (length < record_fixed_bytes || length > sector.size() - at) return IsoRecordRead::damaged;
  std::span<const std::uint8_t> bytes = sector.subspan(at, length);
  const std::size_t identifier_length = bytes[record_identifier_length];
  if (record_fixed_bytes + identifier_length > length) return IsoRecordRead::damaged;
  record.extent = {le32(bytes, record_extent), le32(bytes, record_data_length)};
  std::copy_n(bytes.begin() + record_recorded, record.recorded.size(), record.recorded.begin());
  record.flags = bytes[record_flags];
  record.identifier = bytes.subspan(record_fixed_bytes, identifier_length);
  // An even identifier length is followed by one pad byte.
  std::size_t system_use = record_fixed_bytes + identifier_length + (identifier_length % 2 == 0 ? 1 : 0);
  record.system_use = bytes.subspan(std::min(system_use, length));
  return IsoRecordRead::record;
}

bool IsoFolderReader::start(IsoExtent extent) {
  damaged_ = false;
  next_ = 0;
  sectors_ = 0;
  if (!extent_inside(extent, image_.size()) || extent.bytes > largest_folder_bytes) {
    damaged_ = true;
    return false;
  }
  extent_ = extent;
  sectors_ = static_cast<std::uint32_t>((std::uint64_t{extent.bytes} + iso_block_bytes - 1) / iso_block_bytes);
  return true;
}

std::span<const std::uint8_t> IsoFolderReader::next_sector() {
  if (next_ >= sectors_) return {};
  // Whole sectors, also where the extent ends within one: records never cross a sector, and
  // what follows the last record of a sector is padding.
  if (!image_.read((std::uint64_t{extent_.sector} + next_) * iso_block_bytes, sector_)) {
    damaged_ = true;
    next_ = sectors_;
    return {};
  }
  ++next_;
  return sector_;
}

}  // namespace talvor
