#pragma once
// A zip or gzip file that holds one disk image: the image inside, read without unpacking it
// beside the archive. Up to UnpackLimits::in_memory bytes it is held in memory; a larger one
// goes to a temporary file in $TMPDIR (or /tmp) that is removed from its folder as soon as it
// is made, so nothing is left behind however the program ends; its space is freed when the
// image is closed.
//
// Both are read natively with zlib: zip members (zip_reader.h) against their CRC-32 and size,
// gzip members against theirs (a file of several gzip members holds their data one after the
// other). Data that break off or fail a check make the image damaged; what came before is kept.
// A zip whose central directory is lost is read from its first local header, damaged.

#include <cstdint>

#include "disk/image_reader.h"

namespace talvor {

struct UnpackLimits {
  std::uint64_t in_memory = std::uint64_t{64} << 20;
  // Past this the data are cut off (and the image damaged): a guard against archives that
  // expand without end.
  std::uint64_t most = std::uint64_t{1} << 40;
};

struct Unpacked {
  // The file's bytes (damaged when they were cut off or failed their check); not open when the
  // archive holds no file or more than one (folders do not count), or cannot be read at all
  // (then damaged).
  ImageReader image;
  // The file cannot be unpacked: compressed by a method other than deflate, encrypted, or the
  // temporary file could not be made or written.
  bool unreadable = false;
};

// The one file of a zip archive.
Unpacked unpack_one_zipped_file(const ImageReader& archive, const UnpackLimits& limits = {});

// The data of a gzip file.
Unpacked unpack_gzip(const ImageReader& file, const UnpackLimits& limits = {});

}  // namespace talvor
