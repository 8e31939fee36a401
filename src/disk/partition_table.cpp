/*
 * Reads the MBR's four primary entries from sector 0 and turns their sector-counted start and
 * length into bytes.
 */
#include "disk/partition_table.h"

#include <span>

namespace talvor {
namespace {

constexpr std::size_t sector_size = 512;
constexpr std::size_t table_offset = 446;
constexpr std::size_t entry_size = 16;

}  // namespace

std::optional<std::array<PartitionEntry, 4>> read_partition_table(const ImageReader& image) {
  std::array<std::uint8_t, sector_size> sector{};
  if (!image.read(0, sector) || sector[510] != 0x55 || sector[511] != 0xAA) return std::nullopt;
  std::array<PartitionEntry, 4> table{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    std::span<const std::uint8_t> entry(sector.data() + table_offset + i * entry_size, entry_size);
    // A boot flag other than 0x00 or 0x80 rejects the whole table.
    if (entry[0] != 0x00 && entry[0] != 0x80) return std::nullopt;
    table[i].type = entry[4];
    // A start LBA of 63 gives 63 × 512 = 32256 bytes.
    table[i].offset = std::uint64_t{le32(entry, 8)} * sector_size;
    table[i].bytes = std::uint64_t{le32(entry, 12)} * sector_size;
  }
  return table;
}

}  // namespace talvor
