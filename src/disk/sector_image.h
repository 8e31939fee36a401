#pragma once
// The sectors a floppy container (ImageDisk, TeleDisk) recorded, track by track, laid out as
// the disk DOS would read: cylinder by cylinder, head 0 then head 1, sectors by their recorded
// sector number, never by their order in the file (containers keep a track's sectors in the
// order they passed the head, 1:3 interleave and skew included).
//
// The layout is the one most of the disk shares: the most common sector size, the most common
// count of such sectors on a track and the most common first sector number; cylinders up to
// the highest recorded, one or two heads. A sector outside that layout (another size, a number
// past the track's count, a third head) is no part of the image. A place of the layout no
// sector was recorded for, or whose sector was recorded without data or with a data error,
// cannot be read: the image counts as damaged, and a read that touches it fails.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "disk/image_reader.h"

namespace talvor {

enum class SectorState : std::uint8_t {
  data,        // size bytes at `at` of the container's bytes
  filled,      // every byte is fill
  encoded,     // length bytes at `at`, decoded when read (SectorDecoder)
  unreadable,  // recorded without data, or with a data error
};

struct RecordedSector {
  std::uint8_t cylinder = 0;  // the physical cylinder of its track
  std::uint8_t head = 0;      // the physical head of its track (0 or 1)
  std::uint8_t number = 0;    // the sector number of its ID field
  std::uint8_t size_code = 2;  // 128 << size_code bytes, 0 to 6
  SectorState state = SectorState::unreadable;
  std::uint8_t fill = 0;    // filled: the byte; encoded: the container's method
  std::uint8_t check = 0;   // encoded: what the container records to check the data by
  std::uint32_t at = 0;
  std::uint32_t length = 0;  // encoded
};

// Decodes an encoded sector's bytes (as recorded) into sector; false when they do not decode
// to exactly its size or fail their check: the sector cannot be read.
using SectorDecoder = bool (*)(const RecordedSector& recorded, std::span<const std::uint8_t> bytes, std::span<std::uint8_t> sector);

inline constexpr std::uint8_t largest_size_code = 6;  // 8192-byte sectors
// More sector bytes than any floppy holds: a container that decodes to more is cut off there
// (and damaged), whatever its tables claim.
inline constexpr std::size_t most_floppy_bytes = std::size_t{16} << 20;

// The image of the sectors (see above), reading data and encoded sectors from bytes, which it
// keeps; decoder decodes the encoded ones, each time one is read. damaged: the container
// already found damage of its own (a bad checksum, a cut-off file). Nothing open, damaged, when
// no sector was recorded. A sector whose bytes do not lie inside bytes cannot be read.
ImageReader sector_image(std::vector<std::uint8_t> bytes, std::span<const RecordedSector> sectors, bool damaged,
                         SectorDecoder decoder = nullptr);

}  // namespace talvor
