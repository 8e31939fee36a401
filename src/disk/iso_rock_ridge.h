#pragma once
// Rock Ridge names of an ISO 9660 volume: the NM entries of the System Use Sharing Protocol in
// the system use area of a directory record.
//
// A volume uses the protocol when the system use area of its root folder's own record (".",
// the first record of the root) begins with an SP entry ("SP", length 7, check bytes 0xBE 0xEF);
// its byte 6 is the number of bytes to skip at the start of every other record's area. Entries
// follow one another (two signature bytes, a length byte of 4 or more, a version byte); a CE
// entry continues them in another area of the volume (its sector, offset and length), an ST
// entry ends them. The NM entries, in order, hold the name (flag 1: it goes on in the next NM;
// flags 2 and 4: the folder itself or its parent, no name).

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "disk/image_reader.h"

namespace talvor {

class RockRidgeNames {
 public:
  // The reading of the volume at offset of image (not owned, must outlive it) whose root
  // folder's own record has root_self_use as its system use area; nothing when that holds no
  // SP entry.
  static std::optional<RockRidgeNames> find(const ImageReader& image, std::uint64_t offset,
                                            std::span<const std::uint8_t> root_self_use);

  // The NM name of the record whose system use area is system_use, bytes as stored; false,
  // out empty, when it has none, or one that is "." or "..", or holds NUL or "/" (damage).
  // Continuation areas are followed 16 deep at most, each read whole within the image.
  [[nodiscard]] bool name(std::span<const std::uint8_t> system_use, std::string& out) const;

  // Whether the record whose system use area is system_use is a folder moved from its place
  // (an RE entry): a tree deeper than 8 folders keeps its deeper folders in a folder of the
  // root (rr_moved), each with an RE entry, and at its place an empty file with a CL entry.
  [[nodiscard]] bool relocated(std::span<const std::uint8_t> system_use) const;

 private:
  // Calls visit with each entry of the area (but CE and ST), continuation areas followed,
  // until it returns true.
  template <class Visit>
  void visit_entries(std::span<const std::uint8_t> system_use, Visit visit) const;

  RockRidgeNames(const ImageReader& image, std::uint64_t offset, std::size_t skip)
      : image_(&image), offset_(offset), skip_(skip) {}

  const ImageReader* image_;
  std::uint64_t offset_;
  std::size_t skip_;
};

}  // namespace talvor
