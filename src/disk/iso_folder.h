#pragma once
// The entries of an ISO 9660 folder as its records give them. A file recorded in several
// extents (a file of 4 GiB or more: the multi-extent flag on each of its records but the last,
// all with one identifier, one after the other) is one entry with the size of them all.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "disk/iso_rock_ridge.h"
#include "disk/iso_volume.h"

namespace talvor {

struct IsoItem {
  IsoExtent first;                         // the extent of its first record
  std::uint64_t size = 0;                  // the data length, of all its records together
  std::array<std::uint8_t, 7> recorded{};  // of the first record
  std::uint8_t flags = 0;                  // of the first record
  std::string identifier;                  // bytes as stored
  std::string rock_ridge_name;             // the NM name; empty without one (or without Rock Ridge)
  bool relocated = false;                  // a folder with a Rock Ridge RE entry (moved to rr_moved)
  bool outside_image = false;              // some of a file's data lie past the end of the image

  bool is_directory() const { return (flags & IsoRecord::flag_directory) != 0; }
};

struct IsoFolderRead {
  bool listed = false;   // the folder could be read, some of it at least (or it has no sectors)
  bool damaged = false;  // a record or sector that could not be read, a multi-extent file broken off
};

// The name DOS showed of an identifier: without ";version" (the last ";" when only digits follow
// it: a relaxed name may hold ";" itself) and without the "." that ends a name without extension.
std::string_view iso_name(std::string_view identifier);

// Reads the entries of the folder at extent into items (emptied first), "." and ".." left out,
// from at most most_sectors of its sectors. rock_ridge, when given, names them.
IsoFolderRead read_iso_folder(IsoFolderReader& reader, IsoExtent extent, const RockRidgeNames* rock_ridge,
                              std::uint32_t most_sectors, std::vector<IsoItem>& items);

}  // namespace talvor
