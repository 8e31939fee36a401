#pragma once
// CopyQM (.CQM) files, read natively from the published description of the format.
//
// A 133-byte header: "CQ" 0x14, the DOS boot sector's geometry (sector size at 3, sectors per
// track at 0x10, heads at 0x12), the cylinders used and in all (0x5A, 0x5B), a CRC-32 of the
// used cylinders' bytes (0x5C), the comment's length (0x6F), and a byte that makes all 133 sum
// to 0. After the comment the image's bytes, cylinder by cylinder in DOS order, as runs: a
// 16-bit count, positive for that many bytes as they are, negative for one byte repeated.
//
// The cylinders past the used ones read as zeros. A header that does not sum to 0, a CRC that
// does not match, or runs that end before the used cylinders do make the image damaged; the
// bytes that are missing cannot be read. A geometry no floppy has (a sector size that is not
// 128 to 8192 bytes, no sectors, no heads or more than two) leaves nothing to read.

#include <cstdint>
#include <span>

#include "disk/image_reader.h"

namespace talvor {

// Whether a file that begins with start is a CopyQM file ("CQ" 0x14).
bool is_copyqm(std::span<const std::uint8_t> start);

// The disk in a CopyQM file's bytes (see above).
ImageReader decode_copyqm(std::span<const std::uint8_t> file);

// CopyQM's CRC-32 of bytes: the reflected polynomial 0xEDB88320 from 0, as CopyQM computes it,
// which looks up only the low six bits of each step.
std::uint32_t copyqm_crc(std::span<const std::uint8_t> bytes);

}  // namespace talvor
