#include "disk/fat_source.h"

#include <limits>

namespace talvor {

FatSource::FatSource(ImageReader image, const FatLayout& layout) : image_(std::move(image)), volume_(image_, layout) {
  start_ = FolderHandle{volume_.root(), 0, 0};
}

bool FatSource::list_folder(const FolderHandle& folder, bool is_start, std::vector<ListedEntry>& entries) {
  if (folder.identity > std::numeric_limits<std::uint32_t>::max()) return false;
  const auto cluster = static_cast<std::uint32_t>(folder.identity);
  // The root is no folder's subfolder: an entry naming it would make the walk go round.
  if (!is_start && cluster == volume_.root()) {
    problems_.damaged = true;
    return false;
  }
  found_.clear();
  const bool readable = volume_.read_folder(cluster, found_);
  problems_.damaged = problems_.damaged || volume_.damaged();
  if (!readable) return false;
  entries.reserve(found_.size());
  for (const FatEntry& entry : found_) entries.push_back({entry.found, FolderHandle{entry.first_cluster, 0, 0}});
  return true;
}

}  // namespace talvor
