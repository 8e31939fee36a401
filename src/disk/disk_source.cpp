#include "disk/disk_source.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "disk/container.h"
#include "disk/host_source.h"
#include "disk/image_reader.h"
#include "disk/image_source.h"

namespace talvor {
namespace {

enum class Kind { missing, folder, image, other };

Kind kind_of(const std::string& path) {
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return Kind::missing;
  if (S_ISDIR(info.st_mode)) return Kind::folder;
  if (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode)) return Kind::image;
  return Kind::other;
}

// The partition number of a name ending in "@1" to "@4", else 0.
int partition_suffix(std::string_view name) {
  if (name.size() < 3 || name[name.size() - 2] != '@') return 0;
  char digit = name.back();
  return digit >= '1' && digit <= '4' ? digit - '0' : 0;
}

// Whether name, as written or less an "@N" ending, is a file or block device.
bool names_image(std::string_view name) {
  const std::string file(name);
  const Kind kind = kind_of(file);
  if (kind == Kind::image || kind == Kind::other) return true;
  return kind == Kind::missing && partition_suffix(name) != 0 && kind_of(file.substr(0, file.size() - 2)) == Kind::image;
}

// The length of the image part of path: up to the first "\", or up to an earlier "/" where the
// path so far names a file (then no folder can follow it on the host).
std::size_t image_part_length(std::string_view path) {
  const std::size_t backslash = std::min(path.find('\\'), path.size());
  for (std::size_t slash = path.find('/', 1); slash < backslash; slash = path.find('/', slash + 1)) {
    if (names_image(path.substr(0, slash))) return slash;
  }
  return backslash;
}

char folded(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The source for the image part of path (image_part_length), its start folder the root; null
// for a host folder or a path that names nothing.
std::unique_ptr<DiskSource> open_image(std::string_view image_part) {
  std::string file(image_part);
  int partition = 0;
  Kind kind = kind_of(file);
  if (kind == Kind::missing && partition_suffix(image_part) != 0) {
    partition = partition_suffix(image_part);
    file.resize(file.size() - 2);
    kind = kind_of(file);
    if (kind != Kind::image) kind = Kind::missing;
  }
  if (kind == Kind::missing || kind == Kind::folder) return nullptr;
  ReadProblems problems;
  if (kind == Kind::other) {
    problems.not_a_disk = true;
    return unread_source(problems);
  }
  ImageReader image;
  if (!image.open(file)) {
    problems.unreadable_folders = 1;
    return unread_source(problems);
  }
  // A container's disk, or the file itself.
  return source_for_image(open_container(std::move(image), file), partition);
}

}  // namespace

bool same_short_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (folded(a[i]) != folded(b[i])) return false;
  }
  return true;
}

bool DiskSource::open_folder(const FolderHandle& folder, std::vector<ListedEntry>& entries) {
  entries.clear();
  if (!list_folder(folder, open_depth_ == 0, entries)) {
    entries.clear();
    return false;
  }
  ++open_depth_;
  return true;
}

void DiskSource::close_folder() {
  if (open_depth_ == 0) return;
  --open_depth_;
  leave_folder();
}

void DiskSource::start_below(const std::vector<std::string>& parts) {
  if (!start_ || parts.empty()) return;
  finding_start_ = true;
  std::vector<ListedEntry> entries;
  std::optional<FolderHandle> found = start_;
  std::size_t opened = 0;
  for (const std::string& part : parts) {
    if (!open_folder(*found, entries)) {
      found.reset();
      break;
    }
    ++opened;
    found.reset();
    // By the 8.3 name as it is, else without regard to case, else by the long name likewise.
    const ListedEntry* ranked[4] = {};
    for (const ListedEntry& entry : entries) {
      std::string_view name = entry.found.name_text();
      if ((entry.found.attribute & attribute_directory) == 0 || name == "." || name == "..") continue;
      if (name == part) {
        ranked[0] = &entry;
        break;
      }
      const std::string_view long_name = entry.found.long_name;
      const int rank = same_short_name(name, part) ? 1 : long_name == part ? 2 : same_short_name(long_name, part) ? 3 : 4;
      if (rank < 4 && ranked[rank] == nullptr) ranked[rank] = &entry;
    }
    const auto best = std::find_if(std::begin(ranked), std::end(ranked), [](const ListedEntry* e) { return e != nullptr; });
    if (best == std::end(ranked)) break;
    found = (*best)->folder;
    step_below(*found);
  }
  // The folder found is opened as a subfolder once, so what its entry is worth is checked
  // (a FAT subfolder that names the root) before it becomes the start.
  if (found) {
    if (open_folder(*found, entries)) {
      close_folder();
    } else {
      found.reset();
    }
  }
  while (opened-- > 0) close_folder();
  finding_start_ = false;
  start_ = found;
}

std::unique_ptr<DiskSource> open_disk(std::string_view path) {
  const std::string_view image_part = path.substr(0, image_part_length(path));
  std::unique_ptr<DiskSource> image = open_image(image_part);
  if (image == nullptr) {
    // The longest beginning that names a host folder as written, then aliases.
    const std::size_t found = host_folder_prefix(path);
    if (found == std::string_view::npos) return std::make_unique<HostSource>(host_folder_path(path));
    auto host = std::make_unique<HostSource>(host_folder_path(path.substr(0, found)));
    host->start_below(path_parts(path.substr(found)));
    return host;
  }
  // The folders after the image part, separated by "\\" or "/".
  image->start_below(path_parts(path.substr(image_part.size())));
  return image;
}

}  // namespace talvor
