#include "disk/host_enumeration.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "disk/short_names.h"

namespace talvor {
namespace {

struct HostItem {
  std::string name;
  FoundEntry found;
};

// Reads a host folder: its entries with attributes, dates and sizes, sorted by host name, with
// their aliases. False when the folder cannot be opened.
bool read_host_folder(const std::string& host, const CodePage& code_page, std::vector<HostItem>& items) {
  items.clear();
  DIR* dir = ::opendir(host.c_str());
  if (dir == nullptr) return false;
  const int fd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    struct stat info {};
    // One stat per entry, of the entry itself; only a link costs a second one.
    if (::fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
    if (S_ISLNK(info.st_mode) && (::fstatat(fd, name, &info, 0) != 0 || !S_ISREG(info.st_mode))) continue;

    HostItem& item = items.emplace_back();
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

  std::sort(items.begin(), items.end(), [](const HostItem& a, const HostItem& b) { return a.name < b.name; });
  std::vector<std::string_view> names;
  names.reserve(items.size());
  for (const HostItem& item : items) names.emplace_back(item.name);
  std::vector<std::string> aliases = make_short_names(names, code_page);
  for (std::size_t i = 0; i < items.size(); ++i) items[i].found.set_name(aliases[i]);
  return true;
}

std::string host_child(const std::string& host, std::string_view name) {
  std::string path = host;
  if (path.empty() || path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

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

}  // namespace

bool HostEnumeration::resolve(std::string_view folder, std::string& host) {
  if (folder.empty()) {
    host = ".";
    return true;
  }
  std::string key(folder);
  if (auto known = folders_.find(key); known != folders_.end()) {
    host = known->second;
    return true;
  }
  // A path as the host names it (the INDEX path, typically).
  std::string literal = key;
  std::replace(literal.begin(), literal.end(), '\\', '/');
  struct stat info {};
  if (::stat(literal.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    host = literal;
    folders_.emplace(std::move(key), std::move(literal));
    return true;
  }
  // Otherwise the last part is an alias among the parent's entries.
  std::size_t separator = folder.find_last_of("\\/");
  std::string_view parent = separator == std::string_view::npos ? std::string_view{} : folder.substr(0, separator == 0 ? 1 : separator);
  std::string_view last = separator == std::string_view::npos ? folder : folder.substr(separator + 1);
  std::string parent_host;
  if (last.empty() || !resolve(parent, parent_host)) return false;
  std::vector<HostItem> items;
  if (!read_host_folder(parent_host, code_page_, items)) return false;
  for (const HostItem& item : items) {
    if ((item.found.attribute & attribute_directory) != 0 && same_alias(item.found.name_text(), last)) {
      host = host_child(parent_host, item.name);
      folders_.emplace(std::move(key), host);
      return true;
    }
  }
  return false;
}

bool HostEnumeration::list_folder(std::string_view folder, std::vector<FoundEntry>& entries) {
  std::string host;
  std::vector<HostItem> items;
  if (!resolve(folder, host) || !read_host_folder(host, code_page_, items)) return false;
  entries.reserve(items.size());
  for (const HostItem& item : items) {
    entries.push_back(item.found);
    // The walk comes back for this folder by its alias.
    if ((item.found.attribute & attribute_directory) != 0) {
      folders_.insert_or_assign(listed_child(folder, item.found.name_text()), host_child(host, item.name));
    }
  }
  return true;
}

}  // namespace talvor
