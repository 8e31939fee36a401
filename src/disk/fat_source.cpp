#include "disk/fat_source.h"

#include <algorithm>
#include <limits>

namespace talvor {

FatSource::FatSource(ImageReader image, const FatLayout& layout, const CodePage& code_page)
    : image_(std::move(image)), volume_(image_, layout, code_page) {
  start_ = FolderHandle{volume_.root(), 0, 0};
  // A container found damaged as it was opened, or a volume larger than the image.
  if (image_.damaged() || layout.volume_offset + layout.volume_bytes > image_.size()) problems_.damaged = true;
}

ImageReader FatSource::open_file(const ListedEntry& entry) {
  if ((entry.found.attribute & attribute_directory) != 0 || entry.folder.identity > std::numeric_limits<std::uint32_t>::max())
    return ImageReader();
  std::vector<ClusterRun> runs;
  const bool whole = volume_.file_runs(static_cast<std::uint32_t>(entry.folder.identity), entry.found.size, runs);
  // A broken chain: the file ends where its clusters do, so a reader finds the end it can read
  // (a ZIP's central directory is lost then, its local headers read on).
  std::uint64_t reach = 0;
  for (const ClusterRun& run : runs) reach += run.count * volume_.layout().cluster_bytes;
  const std::uint64_t size = whole ? entry.found.size : std::min(entry.found.size, reach);
  ImageReader file = cluster_chain(image_, std::move(runs), volume_.layout().cluster_bytes, size);
  if (!whole) file.mark_damaged();
  return file;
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
  // A walk lists each folder once, beginning with its start; the folders start_below() lists on
  // the way there are not the walk's. So each file is checked once, and a second walk of the
  // same source checks afresh.
  const bool check = !finding_start_;
  if (check && is_start) volume_.forget_checked_files();
  // Read into found_, which keeps its room, and moved into entries of the exact size: a walk
  // keeps the listings of all the folders it is in.
  entries.reserve(found_.size());
  for (ListedEntry& entry : found_) {
    if ((entry.found.attribute & attribute_directory) == 0) {
      const auto first_cluster = static_cast<std::uint32_t>(entry.folder.identity);
      const bool possible = volume_.could_hold(entry.found.size);
      if (!possible || (check && !volume_.file_is_whole(first_cluster, entry.found.size))) problems_.damaged = true;
      if (!possible) continue;
    }
    entries.push_back(std::move(entry));
  }
  return true;
}

}  // namespace talvor
