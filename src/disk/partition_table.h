#pragma once
// The MBR partition table of a whole disk image: four primary entries in its first sector.

#include <array>
#include <cstdint>
#include <optional>

#include "disk/image_reader.h"

namespace talvor {

struct PartitionEntry {
  std::uint8_t type = 0;     // 0: an unused entry
  std::uint64_t offset = 0;  // in bytes from the start of the image
  std::uint64_t bytes = 0;
  bool used() const { return type != 0 && bytes != 0; }
};

// The four primary entries, or nothing when the first sector holds no partition table: no
// 0x55 0xAA signature, or an entry whose boot flag is neither 0x00 nor 0x80.
std::optional<std::array<PartitionEntry, 4>> read_partition_table(const ImageReader& image);

}  // namespace talvor
