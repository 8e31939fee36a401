#include "disk/host_enumeration.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "disk/short_names.h"

namespace talvor {

struct HostEnumeration::Item {
  std::string name;
  FoundEntry found;
};

namespace {

// Folders kept open on the way down; deeper walks close the uppermost ones.
constexpr std::size_t most_open_folders = 48;
constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

std::string listed_child(std::string_view folder, std::string_view alias) {
  std::string path(folder);
  if (!path.empty()) path.push_back('\\');
  path.append(alias);
  return path;
}

bool same_alias(std::string_view alias, std::string_view typed) {
  if (alias.size() != typed.size()) return false;
  for (std::size_t i = 0; i < alias.size(); ++i) {
    char c = typed[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (alias[i] != c) return false;
  }
  return true;
}

// The folder does not exist (or is no folder): nothing unreadable, just absent.
bool absent(int error) { return error == ENOENT || error == ENOTDIR; }

}  // namespace

HostEnumeration::~HostEnumeration() {
  for (const OpenFolder& open : open_) ::close(open.fd);
}

void HostEnumeration::mark_unreadable(const std::string& key) {
  unreadable_.insert(key);
  problems_.unreadable_folders = static_cast<std::int64_t>(unreadable_.size());
}

int HostEnumeration::open_folder(const std::string& key) {
  // The way from the folder up to one that is open, or to one known by its host path.
  std::vector<const std::string*> way;
  const std::string* at = &key;
  int base = AT_FDCWD;
  for (;;) {
    auto open = std::find_if(open_.begin(), open_.end(), [&](const OpenFolder& f) { return f.key == *at; });
    if (open != open_.end()) {
      base = open->fd;
      // The folders opened below it belong to a way the walk has left.
      for (auto it = open + 1; it != open_.end(); ++it) ::close(it->fd);
      open_.erase(open + 1, open_.end());
      break;
    }
    way.push_back(at);
    const HostFolder& folder = folders_.at(*at);
    if (folder.by_path) {
      // A new way from the top: nothing open belongs to it.
      for (const OpenFolder& f : open_) ::close(f.fd);
      open_.clear();
      break;
    }
    at = &folder.parent;
  }
  // Down the way, each folder opened within its parent.
  for (std::size_t i = way.size(); i-- > 0;) {
    const HostFolder& folder = folders_.at(*way[i]);
    int fd = folder.by_path ? ::open(folder.name.c_str(), folder_flags)
                            : ::openat(base, folder.name.c_str(), folder_flags | O_NOFOLLOW);
    if (fd < 0) return -1;
    open_.push_back({*way[i], fd});
    if (open_.size() > most_open_folders) {
      ::close(open_.front().fd);
      open_.erase(open_.begin());
    }
    base = fd;
  }
  return base;
}

bool HostEnumeration::read_folder(const std::string& key, std::vector<Item>& items) {
  items.clear();
  int fd = open_folder(key);
  if (fd < 0) {
    if (!absent(errno)) mark_unreadable(key);
    return false;
  }
  // A copy for the directory stream; the folder itself stays open for its subfolders.
  int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  DIR* dir = copy >= 0 ? ::fdopendir(copy) : nullptr;
  if (dir == nullptr) {
    if (copy >= 0) ::close(copy);
    mark_unreadable(key);
    return false;
  }
  ::rewinddir(dir);  // the copy shares the position of an earlier reading
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) mark_unreadable(key);  // a read error: the entries so far are kept
      break;
    }
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    struct stat info {};
    // One stat per entry, of the entry itself; only a link costs a second one.
    if (::fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
    if (S_ISLNK(info.st_mode) && (::fstatat(fd, name, &info, 0) != 0 || !S_ISREG(info.st_mode))) continue;

    Item& item = items.emplace_back();
    item.name.assign(name);
    FoundEntry& found = item.found;
    if (S_ISDIR(info.st_mode)) {
      found.attribute = attribute_directory;
    } else if (S_ISREG(info.st_mode)) {
      found.attribute = attribute_archive;
      if ((info.st_mode & S_IWUSR) == 0) found.attribute |= attribute_read_only;
      found.size = static_cast<std::uint64_t>(info.st_size);
    } else {
      found.attribute = attribute_system;
    }
    if (name[0] == '.') found.attribute |= attribute_hidden;
    DosDateTime stamp = pack_dos_date_time(info.st_mtime);
    found.date = stamp.date;
    found.time = stamp.time;
  }
  ::closedir(dir);

  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.name < b.name; });
  std::vector<std::string_view> names;
  names.reserve(items.size());
  for (const Item& item : items) names.emplace_back(item.name);
  std::vector<std::string> aliases = make_short_names(names, code_page_);
  for (std::size_t i = 0; i < items.size(); ++i) items[i].found.set_name(aliases[i]);
  return true;
}

bool HostEnumeration::resolve(std::string_view folder) {
  std::string key(folder);
  if (folders_.contains(key)) return true;
  if (folder.empty()) {
    folders_.emplace(key, HostFolder{{}, ".", true});
    return true;
  }
  // A path as the host names it (the INDEX path, typically).
  std::string literal = key;
  std::replace(literal.begin(), literal.end(), '\\', '/');
  struct stat info {};
  if (::stat(literal.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    folders_.emplace(std::move(key), HostFolder{{}, std::move(literal), true});
    return true;
  }
  // Otherwise the last part is an alias among the parent's entries.
  std::size_t separator = folder.find_last_of("\\/");
  std::string_view parent = separator == std::string_view::npos ? std::string_view{} : folder.substr(0, separator == 0 ? 1 : separator);
  std::string_view last = separator == std::string_view::npos ? folder : folder.substr(separator + 1);
  if (last.empty() || !resolve(parent)) return false;
  std::string parent_key(parent);
  std::vector<Item> items;
  if (!read_folder(parent_key, items)) return false;
  for (const Item& item : items) {
    if ((item.found.attribute & attribute_directory) != 0 && same_alias(item.found.name_text(), last)) {
      folders_.emplace(std::move(key), HostFolder{std::move(parent_key), item.name, false});
      return true;
    }
  }
  return false;
}

bool HostEnumeration::list_folder(std::string_view folder, std::vector<FoundEntry>& entries) {
  std::vector<Item> items;
  std::string key(folder);
  if (!resolve(folder) || !read_folder(key, items)) return false;
  entries.reserve(items.size());
  for (const Item& item : items) {
    entries.push_back(item.found);
    // The walk comes back for this folder by its alias.
    if ((item.found.attribute & attribute_directory) != 0) {
      folders_.insert_or_assign(listed_child(folder, item.found.name_text()), HostFolder{key, item.name, false});
    }
  }
  return true;
}

}  // namespace talvor
