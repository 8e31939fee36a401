#include "disk/disk_walk.h"

#include <utility>
#include <vector>

namespace talvor {
namespace {

constexpr std::uint8_t left_out_bits = attribute_hidden | attribute_system | attribute_volume;

// One open folder of the walk: its handle, its listing and the entry to look at next.
struct Level {
  FolderHandle folder;
  std::vector<ListedEntry> entries;
  std::size_t next = 0;
};

}  // namespace

bool walk_takes(const FoundEntry& entry) {
  if ((entry.attribute & left_out_bits) != 0) return false;
  return entry.name_length == 0 || entry.name[0] != '.';
}

bool FolderGuard::admit(const FolderHandle& folder, const FolderHandle* parent, std::size_t position) {
  Way way{parent == nullptr ? Key{0, 0} : Key{parent->identity, parent->device}, position, parent == nullptr};
  auto [known, fresh] = ways_.try_emplace(Key{folder.identity, folder.device}, way);
  if (fresh) return true;
  const Way& first = known->second;
  return first.is_start == way.is_start && first.parent == way.parent && first.position == way.position;
}

ReadProblems walk_disk(DiskSource& source, WalkSink& sink) {
  const std::optional<FolderHandle>& start = source.start_folder();
  // The disk read, or why not.
  auto unread = [&source] {
    ReadProblems problems = source.read_problems();
    problems.no_start = true;
    return problems;
  };
  if (!start) return unread();
  FolderGuard guard;
  (void)guard.admit(*start, nullptr, 0);
  // Levels past depth keep their vectors, so going down again reuses what was allocated.
  std::vector<Level> levels(1);
  levels[0].folder = *start;
  std::size_t depth = 0;
  if (!source.open_folder(*start, levels[0].entries)) return unread();
  for (;;) {
    Level& level = levels[depth];
    if (level.next == level.entries.size()) {
      source.close_folder();
      if (depth == 0) break;
      --depth;
      sink.leave_folder();
      continue;
    }
    const std::size_t position = level.next++;
    const ListedEntry& entry = level.entries[position];
    if (!walk_takes(entry.found)) continue;
    if ((entry.found.attribute & attribute_directory) == 0) {
      sink.listed_file(entry);
      continue;
    }
    sink.enter_folder(entry.found);
    if (!guard.admit(entry.folder, &level.folder, position)) {
      source.repeated_folder(entry.folder);
      sink.leave_folder();
      continue;
    }
    const FolderHandle folder = entry.folder;
    if (depth + 1 == levels.size()) levels.emplace_back();  // moves the levels: level and entry are not used below
    Level& child = levels[depth + 1];
    child.folder = folder;
    child.next = 0;
    if (!source.open_folder(folder, child.entries)) {
      sink.leave_folder();
      continue;
    }
    ++depth;
  }
  return source.read_problems();
}

}  // namespace talvor
