#pragma once
// TeleDisk (.TD0) files, read natively from the published notes on the format, including
// "advanced compression" (lzhuf.h).
//
// A 12-byte header: "TD" (or "td": everything after the header is LZHUF-compressed), volume
// sequence, check sequence, version, data rate, drive type, stepping (bit 7: a comment block
// follows), DOS allocation flag, sides, and a CRC-16 (polynomial 0xA097, preset 0) of the
// first ten bytes. The optional comment block: CRC, length, date, text. Then tracks up to a
// sector count of 255: sector count, cylinder, head (bit 0), CRC low byte; per sector its ID
// (cylinder, head, number, size code), flags and the CRC low byte of its data, and unless
// flags 0x10 (skipped as unallocated) or 0x20 (no data) are set, a data block: length, method
// (0 raw, 1 repeated 2-byte patterns, 2 runs of literal bytes and repeated fragments), data.
//
// Sectors are laid out by their numbers (sector_image.h). A sector skipped as unallocated
// reads as zeros. A sector without data, or read with a CRC error (flag 0x02), cannot be read
// and makes the image damaged; so does a header, track or comment CRC that does not match, or
// a file that ends before the last track (the tracks before it are kept). A sector's data are
// decoded, and checked against its CRC, when it is read, so that opening a disk costs no more
// than its structure: data that do not decode to exactly the sector's size or do not match
// its CRC make that read fail, which the volume's reader counts as damage where it matters.

#include <cstdint>
#include <span>
#include <vector>

#include "disk/image_reader.h"

namespace talvor {

// The CRC-16 TeleDisk uses: polynomial 0xA097, preset 0, most significant bit first.
std::uint16_t teledisk_crc(std::span<const std::uint8_t> bytes, std::uint16_t crc = 0);

// Whether a file that begins with start is a TeleDisk file: "TD" or "td", and the header's
// CRC matches, or it does not but the sequence is 0 and the version byte 0x10 to 0x2F (a
// damaged one).
bool is_teledisk(std::span<const std::uint8_t> start);

// The disk in a TeleDisk file's bytes (see above).
ImageReader decode_teledisk(std::vector<std::uint8_t> file);

}  // namespace talvor
