#pragma once
// Zip archives read natively (zlib inflates their data): the members the central directory
// lists, and one member's data, checked against its CRC-32 and size. Stored and deflated data
// are read; other methods and encrypted members are not. Zip64 sizes and offsets are taken.
//
// A zip whose central directory is missing (a file cut off) is listed from its first local
// header, so what it holds can still be read; such a listing is incomplete.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "disk/image_reader.h"

namespace talvor {

struct ZipMember {
  std::string name;
  bool is_folder = false;        // the name ends in "/"
  std::uint16_t method = 0;      // 0 stored, 8 deflated
  bool encrypted = false;
  bool sizes_known = true;       // false: a local header that leaves them to a data descriptor
  std::uint32_t crc = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
  std::uint64_t header_offset = 0;  // of the member's local header
};

struct ZipListing {
  std::vector<ZipMember> members;
  bool is_zip = false;    // a central directory, or a local header at the start, was found
  bool complete = false;  // from a central directory read whole
};

// The members of archive, at most most_members of them (a guard: each costs memory; the
// listing then counts as complete only when there were no more).
ZipListing list_zip(const ImageReader& archive, std::size_t most_members);

enum class ZipData {
  whole,        // every byte read, CRC and size as recorded
  damaged,      // cut off, or not as recorded: the bytes before the fault were given
  unsupported,  // a method other than stored or deflated, or encrypted: nothing given
};

// Gives the data of member to take, part by part, until it returns false (then whole).
ZipData read_zip_member(const ImageReader& archive, const ZipMember& member,
                        const std::function<bool(std::span<const std::uint8_t>)>& take);

}  // namespace talvor
