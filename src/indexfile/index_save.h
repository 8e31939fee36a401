#pragma once
// Saving the whole catalogue as an index file: "B", the shell's writes and the rescue file all
// go through here and the one safe save (files/safe_save.h).

#include <string>

#include "files/safe_save.h"
#include "store/index_store.h"

namespace talvor {

// The store in the index file format, in store order.
std::string render_index(const IndexStore& store);

// The store's companion file (indexfile/companion_format.h): a line for each entry whose details
// are known, in store order.
std::string render_companion(const IndexStore& store);

// Which of the two files a save could not write.
enum class SavedFile { index, companion };

// Writes the whole store to path (a host path) through the safe save: its companion file first
// (when the store knows details or one exists already; never beside a device or FIFO), then the
// index file. An index file that cannot be written (read-only, in a folder that cannot take a
// new one) is found out first, before anything is written. Returns 0, or the errno value of the
// first failure (EINTR when stop_requested stopped it; EEXIST for never_replace when the index
// file exists, before anything is written), and then which file failed in *failed (when
// given); after a failure the index file is as it was, and so is its companion (the one it had
// is put back when the index file fails after it). The companion lies beside the file that
// path's links lead to. The store is not changed, its saved flag included.
[[nodiscard]] int save_index_file(const IndexStore& store, const std::string& path, SaveMode mode,
                                  StopRequested stop_requested = nullptr, SavedFile* failed = nullptr);

}  // namespace talvor
