#pragma once
// CD images kept as raw 2352-byte sectors (a BIN file), read natively: each MODE1 sector holds
// 2048 user bytes at offset 16, after the 12-byte sync pattern (00, ten FF, 00), its address
// and its mode byte (1). EDC and ECC are not checked. The image is the user bytes of the
// sectors one after the other, so an ISO 9660 volume in it reads as from an ISO file.
//
// A BIN is recognised by its first sector's sync pattern and mode byte, or through the CUE
// sheet that names it: FILE "x.bin" BINARY, then TRACK 01 MODE1/2352 (MODE1/2048 names a file
// of plain 2048-byte sectors) and its INDEX 01 mm:ss:ff, where the track begins in the file.
//
// A BIN that ends inside a sector is damaged (the whole sectors are read); a sector without the
// sync pattern or with another mode cannot be read.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "disk/image_reader.h"

namespace talvor {

inline constexpr std::uint32_t raw_sector_bytes = 2352;
inline constexpr std::uint32_t user_sector_bytes = 2048;

// Whether file's first sector is a raw MODE1 sector.
bool is_mode1_bin(const ImageReader& file);

// The user bytes of the raw MODE1 sectors of file from byte offset on; takes the file.
ImageReader open_mode1_bin(ImageReader file, std::uint64_t offset = 0);

// The data track a CUE sheet describes.
struct CueTrack {
  std::string file;            // as the sheet names it, relative to the sheet's folder
  bool raw = true;             // MODE1/2352; false: MODE1/2048
  std::uint64_t offset = 0;    // where INDEX 01 puts the track in the file, in bytes
};

// Whether a file that begins with start may be a CUE sheet: short text without NUL bytes.
bool may_be_cue(std::span<const std::uint8_t> start, std::uint64_t file_size);

// The first MODE1 track of a CUE sheet and the BINARY file it is in; nothing when the text is
// no CUE sheet (no FILE and TRACK lines) or it has no MODE1 track. sheet_found tells whether
// FILE and TRACK lines were there at all.
std::optional<CueTrack> parse_cue(std::string_view text, bool& sheet_found);

}  // namespace talvor
