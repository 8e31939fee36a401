/*
 * Parses an ImageDisk file into recorded sectors, each with its cylinder, head, number, size code
 * and state, and hands them with the file's bytes to sector_image. One cursor walks the bytes
 * track by track; at the first malformed field the walk stops and the result is marked damaged,
 * keeping the sectors already collected.
 */
#include "disk/imd_image.h"

#include <algorithm>

#include "disk/sector_image.h"

namespace talvor {
namespace {

constexpr std::uint8_t end_of_text = 0x1A;
constexpr std::uint8_t cylinder_map_flag = 0x80;
constexpr std::uint8_t head_map_flag = 0x40;
constexpr std::uint8_t size_table = 0xFF;

// The size code of a sector size from a size table; none for a size no code gives.
std::uint8_t code_of_size(std::uint32_t bytes) {
  // Example: 512 = 128 << 2 gives code 2; 300 matches no code and yields size_table, used here as
  // none.
  for (std::uint8_t code = 0; code <= largest_size_code; ++code) {
    if (bytes == 128u << code) return code;
  }
  return size_table;
}

}  // namespace

bool is_imd(std::span<const std::uint8_t> start) {
  return start.size() >= 4 && start[0] == 'I' && start[1] == 'M' && start[2] == 'D' && start[3] == ' ';
}

ImageReader decode_imd(std::vector<std::uint8_t> file) {
  const std::span<const std::uint8_t> bytes(file);
  const auto text_end = std::find(bytes.begin(), bytes.end(), end_of_text);
  if (!is_imd(bytes) || text_end == bytes.end()) return ImageReader(nullptr, /*damaged=*/true);
  std::size_t at = static_cast<std::size_t>(text_end - bytes.begin()) + 1;
  std::vector<RecordedSector> sectors;
  bool damaged = false;
  // Every pass takes at least the five bytes of a track header, so the loop ends.
  while (at < bytes.size() && !damaged) {
    if (bytes.size() - at < 5) {
      damaged = true;
      break;
    }
    const std::uint8_t mode = bytes[at];
    const std::uint8_t cylinder = bytes[at + 1];
    const std::uint8_t head_byte = bytes[at + 2];
    const std::uint8_t count = bytes[at + 3];
    const std::uint8_t size_code = bytes[at + 4];
    at += 5;
    if (mode > 5 || (head_byte & ~(cylinder_map_flag | head_map_flag | 1)) != 0 ||
        (size_code > largest_size_code && size_code != size_table)) {
      damaged = true;
      break;
    }
    // numbers marks the sector-number map; the cylinder and head maps are stepped over, and every
    // sector takes its cylinder and head from the track header.
    const std::size_t numbers = at;
    at += count;
    if ((head_byte & cylinder_map_flag) != 0) at += count;
    if ((head_byte & head_map_flag) != 0) at += count;
    const std::size_t sizes = at;
    if (size_code == size_table) at += std::size_t{count} * 2;
    if (at > bytes.size()) {
      damaged = true;
      break;
    }
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint32_t sector_bytes = size_code == size_table ? le16(bytes, sizes + 2 * i) : 128u << size_code;
      RecordedSector sector;
      sector.cylinder = cylinder;
      sector.head = head_byte & 1;
      sector.number = bytes[numbers + i];
      sector.size_code = size_code == size_table ? code_of_size(sector_bytes) : size_code;
      // A file that ends before a record type reads as 0xFF, which fails the check below and marks
      // the image damaged.
      const std::uint8_t type = at < bytes.size() ? bytes[at] : 0xFF;
      if (type > 8) {
        damaged = true;
        break;
      }
      ++at;
      // Type 0 leaves state, fill and at at their defaults; the sector is still recorded.
      if (type != 0) {
        // Odd types carry a full sector, even ones a single fill byte: type 3 (deleted data) is
        // read as data, type 6 is a fill byte with a data error, so unreadable.
        const bool filled = type % 2 == 0;
        const std::size_t length = filled ? 1 : sector_bytes;
        if (bytes.size() - at < length) {
          damaged = true;
          break;
        }
        sector.state = type >= 5 ? SectorState::unreadable : filled ? SectorState::filled : SectorState::data;
        // A data sector may hold no bytes (a size table's 0), and may end the file.
        sector.fill = filled ? bytes[at] : 0;
        // The offset in file of the data or of the fill byte.
        sector.at = static_cast<std::uint32_t>(at);
        at += length;
      }
      sectors.push_back(sector);
    }
  }
  return sector_image(std::move(file), sectors, damaged);
}

}  // namespace talvor
