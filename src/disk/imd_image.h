#pragma once
// ImageDisk (.IMD) files, read natively from their published description.
//
// "IMD " and a line of text (the writer's own: any text is taken) up to a 0x1A byte, then the
// tracks to the end of the file. A track: mode (0-5), cylinder, head (bit 0; bit 7 announces a
// cylinder map, bit 6 a head map), sector count, size code (0-6 for 128 << code bytes, 0xFF
// for a table of 16-bit sizes), the sector numbers, the maps and the table; then per sector a
// record type and its data: 0 no data, 1 data, 2 one byte that fills the sector, 3-4 the same
// with a deleted-data mark, 5-8 the same read with a data error.
//
// Sectors are laid out by their numbers (sector_image.h). Deleted data is data; a sector
// without data or with a data error cannot be read, and makes the image damaged, as does a
// track that breaks off or a record type, mode, head or size that is none of the above (the
// tracks before it are kept).

#include <cstdint>
#include <span>
#include <vector>

#include "disk/image_reader.h"

namespace talvor {

// Whether a file that begins with start is an ImageDisk file ("IMD ").
bool is_imd(std::span<const std::uint8_t> start);

// The disk in an ImageDisk file's bytes (see above).
ImageReader decode_imd(std::vector<std::uint8_t> file);

}  // namespace talvor
