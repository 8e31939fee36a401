#pragma once
// Saving the whole catalogue as an index file: "B", the shell's writes and the rescue file all
// go through here and the one safe save (files/safe_save.h).

#include <string>

#include "files/safe_save.h"
#include "store/index_store.h"

namespace talvor {

// The store in the index file format, in store order.
std::string render_index(const IndexStore& store);

// Writes the whole store to path (a host path) through the safe save. Returns 0, or the errno
// value of the failure (EINTR when stop_requested stopped it; EEXIST for never_replace when the
// file exists); the store is not changed, its saved flag included.
[[nodiscard]] int save_index_file(const IndexStore& store, const std::string& path, SaveMode mode,
                                  StopRequested stop_requested = nullptr);

}  // namespace talvor
