#pragma once
// Virtual hard disks (.VHD), fixed and dynamic, read natively from the published format.
// Their fields are big-endian.
//
// - The footer: the last 512 bytes ("conectix", the disk's current size at 48, its type at 60:
//   2 fixed, 3 dynamic, 4 differencing; at 64 the ones' complement of the sum of its other
//   bytes). A dynamic disk keeps a copy of it in its first 512 bytes.
// - Fixed: the disk's bytes, then the footer.
// - Dynamic: at the footer's data offset (16) a 1024-byte header ("cxsparse", the block
//   allocation table's offset at 16, its entries at 28, the block size at 32, its checksum at
//   36). Each entry is the 512-byte sector where a block's sector bitmap starts (0xFFFFFFFF:
//   not allocated); the block's data follow the bitmap, which is padded to whole sectors. A
//   sector whose bit is clear, or in a block not allocated, reads as zeros.
//
// Damage: a footer or header whose checksum does not match (the copy at the start used when
// it is sound), a table that does not fit the file or covers less than the disk, a block that
// reaches past the end of the file. Reading goes on where it can; a block past the end or
// beyond the table cannot be read. A differencing disk (whose parent is another file), or a
// footer or header that makes no sense at all, leaves nothing to read.

#include <cstdint>

#include "disk/image_reader.h"

namespace talvor {

// Whether file ends with a VHD footer, or begins with a dynamic disk's copy of it.
bool is_vhd(const ImageReader& file);

// The disk in a VHD file (see above); takes the file.
ImageReader open_vhd(ImageReader file);

}  // namespace talvor
