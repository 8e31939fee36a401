#pragma once
// What the catalogue shows of the archives of a disk it holds.

#include <string_view>

#include "store/index_store.h"

namespace talvor {

// Whether the disk with this code was catalogued with its archives' members: one of its files
// lies in a folder (or below one) named as an archive that stands as a file of the disk beside
// that folder (a file system cannot hold a folder and a file of one name side by side, so only
// an archive's members lie there). Linear in the store's entries and folders.
bool holds_archive_members(const IndexStore& store, std::string_view code);

}  // namespace talvor
