/*
 * Lists host folders as DOS-style entries for a walk that goes down and back up. Each listed
 * folder becomes a level on levels_, holding its open descriptor and the names of its subfolders.
 * A subfolder is later opened relative to that descriptor by its index (reach), not by a path.
 * list_folder pushes a level and leave_folder pops it; only the deepest most_open_folders levels
 * keep their descriptors, and a closed one is reopened through its child's "..". The start folder
 * is reopened from path_ through the names step_below records in start_way_.
 */
#include "disk/host_source.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "disk/short_names.h"

namespace talvor {

// One entry while a folder is read: its host name, used for sorting and for the subfolder list,
// the entry built so far, and a handle that is set only for folders.
struct HostSource::Item {
  std::string name;
  FoundEntry found;
  FolderHandle folder;
};

namespace {

// Folders kept open on the way down; deeper walks close the uppermost ones.
constexpr std::size_t most_open_folders = 48;
constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// The folder does not exist (or is no folder): nothing unreadable, just absent.
bool absent(int error) { return error == ENOENT || error == ENOTDIR; }

// Identifies a folder by inode and device; reach is its index among its parent level's subfolders.
FolderHandle handle_of(const struct stat& info, std::size_t reach = 0) {
  return {static_cast<std::uint64_t>(info.st_ino), static_cast<std::uint64_t>(info.st_dev), reach};
}

}  // namespace

std::string host_folder_path(std::string_view path) {
  std::string literal(path.empty() ? std::string_view(".") : path);
  std::replace(literal.begin(), literal.end(), '\\', '/');
  return literal;
}

// Drops the last part until stat finds a folder. Example: for "docs/x/y" with only "docs" present,
// it tries "docs/x/y", then "docs/x", then "docs", and returns 4. A name with no separator falls
// back to "" (stat of "."), which returns 0.
std::size_t host_folder_prefix(std::string_view path) {
  std::string_view start = path;
  for (;;) {
    struct stat info {};
    if (::stat(host_folder_path(start).c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return start.size();
    if (start.empty()) return std::string_view::npos;
    std::size_t separator = start.find_last_of("\\/");
    std::string_view shorter = separator == std::string_view::npos ? std::string_view{} : start.substr(0, separator == 0 ? 1 : separator);
    if (shorter == start) return std::string_view::npos;  // "/" itself is no folder
    start = shorter;
  }
}

// Separators of either kind split the path and empty parts are dropped, so "\a//b" gives "a" and
// "b".
std::vector<std::string> path_parts(std::string_view path) {
  std::vector<std::string> parts;
  while (!path.empty()) {
    std::size_t end = path.find_first_of("\\/");
    if (end != 0) parts.emplace_back(path.substr(0, end));
    path = end == std::string_view::npos ? std::string_view{} : path.substr(end + 1);
  }
  return parts;
}

HostSource::HostSource(std::string path, const CodePage& code_page) : path_(std::move(path)), code_page_(code_page) {
  if (path_.empty()) path_ = ".";
  struct stat info {};
  start_ = ::stat(path_.c_str(), &info) == 0 ? handle_of(info) : FolderHandle{};
}

HostSource::~HostSource() {
  for (const Level& level : levels_) {
    if (level.fd >= 0) ::close(level.fd);
  }
}

void HostSource::mark_unreadable(const FolderHandle& folder) {
  // The set of (identity, device) pairs makes each folder count once, however often it fails.
  if (unreadable_.emplace(folder.identity, folder.device).second) ++problems_.unreadable_folders;
}

void HostSource::repeated_folder(const FolderHandle& folder) { mark_unreadable(folder); }

// Records the name of the subfolder being entered, so open_start can later reach it from path_ by
// names.
void HostSource::step_below(const FolderHandle& folder) {
  if (!levels_.empty() && folder.reach < levels_.back().subfolders.size()) {
    start_way_.push_back(levels_.back().subfolders[folder.reach]);
  }
}

int HostSource::open_start() {
  int fd = ::open(path_.c_str(), folder_flags);
  for (const std::string& name : start_way_) {
    if (fd < 0) break;
    int inner = ::openat(fd, name.c_str(), folder_flags | O_NOFOLLOW);
    // The errno of the failed openat is saved across close, so list_folder's absent() test sees
    // the cause of the failure.
    int error = errno;
    ::close(fd);
    errno = error;
    fd = inner;
  }
  return fd;
}

bool HostSource::list_folder(const FolderHandle& folder, bool is_start, std::vector<ListedEntry>& entries) {
  int fd = -1;
  if (is_start) {
    fd = open_start();
  } else {
    // Within the open parent; a parent lost on the way back up reaches none of its subfolders.
    if (levels_.empty() || levels_.back().fd < 0 || folder.reach >= levels_.back().subfolders.size()) return false;
    fd = ::openat(levels_.back().fd, levels_.back().subfolders[folder.reach].c_str(), folder_flags | O_NOFOLLOW);
  }
  if (fd < 0) {
    // A folder that vanished or is no longer a folder is not counted as unreadable.
    if (!absent(errno)) mark_unreadable(folder);
    return false;
  }
  Level level;
  level.fd = fd;
  if (!read_entries(fd, folder, level, entries)) {
    ::close(fd);
    entries.clear();
    return false;
  }
  levels_.push_back(std::move(level));
  // Example: with lowest_open_ 0 and a 49th level pushed, levels_[0] is closed and lowest_open_
  // becomes 1.
  if (levels_.size() - lowest_open_ > most_open_folders) {
    if (levels_[lowest_open_].fd >= 0) ::close(levels_[lowest_open_].fd);
    levels_[lowest_open_].fd = -1;
    ++lowest_open_;
  }
  return true;
}

void HostSource::leave_folder() {
  if (levels_.empty()) return;
  Level left = std::move(levels_.back());
  levels_.pop_back();
  // After the pop, the parent's index is levels_.size() - 1; if that is below lowest_open_, its
  // descriptor was closed by the window.
  if (!levels_.empty() && levels_.size() - 1 < lowest_open_) {
    // Back to a folder closed to keep the window: its child leads to it, if it is still the
    // folder the walk went down from.
    Level& parent = levels_.back();
    lowest_open_ = levels_.size() - 1;
    struct stat info {};
    // The ".." of the child is accepted only when its inode and device match the parent's recorded
    // handle, so a folder moved meanwhile is not mistaken for it.
    int fd = left.fd >= 0 ? ::openat(left.fd, "..", folder_flags) : -1;
    if (fd >= 0 && ::fstat(fd, &info) == 0 && handle_of(info).same_folder(parent.folder)) {
      parent.fd = fd;
    } else {
      if (fd >= 0) ::close(fd);
      mark_unreadable(parent.folder);  // its other subfolders are out of reach
    }
  }
  if (left.fd >= 0) ::close(left.fd);
}

ImageReader HostSource::open_file(const ListedEntry& entry) {
  // Files are opened in the folder listed last, by the host name kept in long_name.
  if (levels_.empty() || levels_.back().fd < 0 || (entry.found.attribute & attribute_directory) != 0) return ImageReader();
  // Only a regular file is opened (a device's open may act on it); not blocking, should it have
  // become a FIFO since.
  struct stat before {};
  // fstatat follows links here, matching read_entries, which keeps a link only when it ends at a
  // regular file; the type is checked again after opening.
  if (::fstatat(levels_.back().fd, entry.found.long_name.c_str(), &before, 0) != 0 || !S_ISREG(before.st_mode)) return ImageReader();
  const int fd = ::openat(levels_.back().fd, entry.found.long_name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return ImageReader();
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return ImageReader();
  }
  return ImageReader::from_descriptor(fd);
}

bool HostSource::read_entries(int fd, const FolderHandle& folder, Level& level, std::vector<ListedEntry>& entries) {
  struct stat own {};
  if (::fstat(fd, &own) != 0) {
    mark_unreadable(folder);
    return false;
  }
  // The folder's own handle keeps the reach it was entered by, for leave_folder's comparison.
  level.folder = handle_of(own, folder.reach);
  // A copy for the directory stream; the folder itself stays open for its subfolders.
  int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  DIR* dir = copy >= 0 ? ::fdopendir(copy) : nullptr;
  if (dir == nullptr) {
    if (copy >= 0) ::close(copy);
    mark_unreadable(level.folder);
    return false;
  }
  items_.clear();
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) mark_unreadable(level.folder);  // a read error: the entries so far are kept
      break;
    }
    const char* name = entry->d_name;
    // Leaves out "." and "..".
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    struct stat info {};
    // One stat per entry, of the entry itself; only a link costs a second one.
    if (::fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
    // A link is kept only when it leads to a regular file, and info then describes the target;
    // links to folders and broken links are left out.
    if (S_ISLNK(info.st_mode) && (::fstatat(fd, name, &info, 0) != 0 || !S_ISREG(info.st_mode))) continue;

    Item& item = items_.emplace_back();
    item.name.assign(name);
    FoundEntry& found = item.found;
    if (S_ISDIR(info.st_mode)) {
      found.attribute = attribute_directory;
      item.folder = handle_of(info);
    } else if (S_ISREG(info.st_mode)) {
      found.attribute = attribute_archive;
      // Marked read-only only when the owner's write bit is clear.
      if ((info.st_mode & S_IWUSR) == 0) found.attribute |= attribute_read_only;
      found.size = static_cast<std::uint64_t>(info.st_size);
    } else {
      // Devices, FIFOs and sockets show as system entries of size 0.
      found.attribute = attribute_system;
    }
    if (name[0] == '.') found.attribute |= attribute_hidden;
    DosDateTime stamp = pack_dos_date_time(info.st_mtime);
    found.date = stamp.date;
    found.time = stamp.time;
    found.modified = local_wall_time(info.st_mtime);
  }
  ::closedir(dir);

  // Names are sorted in byte order, and names[i] matches items_[i], so aliases[i] belongs to the
  // same item.
  std::sort(items_.begin(), items_.end(), [](const Item& a, const Item& b) { return a.name < b.name; });
  std::vector<std::string_view> names;
  names.reserve(items_.size());
  for (const Item& item : items_) names.emplace_back(item.name);
  std::vector<std::string> aliases = make_short_names(names, code_page_);
  entries.reserve(items_.size());
  for (std::size_t i = 0; i < items_.size(); ++i) {
    Item& item = items_[i];
    item.found.set_name(aliases[i]);
    // The name is copied here before the move into level.subfolders below empties it.
    item.found.long_name = item.name;
    if ((item.found.attribute & attribute_directory) != 0) {
      // reach is the index open_file and list_folder later use to find this subfolder's name in
      // the level.
      item.folder.reach = level.subfolders.size();
      level.subfolders.push_back(std::move(item.name));
    }
    entries.push_back({std::move(item.found), item.folder});
  }
  return true;
}

}  // namespace talvor
