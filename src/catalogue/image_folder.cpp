#include "catalogue/image_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <thread>

#include "disk/cd_image.h"
#include "disk/disk_source.h"

namespace talvor {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using OpenDir = std::unique_ptr<DIR, DirCloser>;

// The folder at relative path rel below root (an open folder), listed; null with errno set
// when it cannot be opened.
OpenDir open_below(int root, const std::string& rel) {
  int fd = ::openat(root, rel.empty() ? "." : rel.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    int error = errno;
    ::close(fd);
    errno = error;
  }
  return OpenDir(dir);
}

}  // namespace

FolderFiles list_folder_files(const std::string& folder) {
  FolderFiles listed;
  int root = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) {
    listed.error = errno;
    return listed;
  }
  // Folders still to list, relative to the root; each is pushed once, by the entry that names
  // it, and links to folders are not followed, so the walk ends.
  std::vector<std::string> pending = {std::string()};
  while (!pending.empty()) {
    std::string rel = std::move(pending.back());
    pending.pop_back();
    OpenDir dir = open_below(root, rel);
    if (dir == nullptr) {
      if (rel.empty()) {
        listed.error = errno;
        break;
      }
      listed.unreadable_folders.push_back(rel);
      continue;
    }
    const int dir_fd = ::dirfd(dir.get());
    while (const dirent* entry = ::readdir(dir.get())) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      std::string path = rel.empty() ? std::string(name) : rel + "/" + std::string(name);
      struct stat info {};
      if (::fstatat(dir_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
      if (S_ISDIR(info.st_mode)) {
        pending.push_back(std::move(path));
      } else if (S_ISREG(info.st_mode)) {
        listed.files.push_back(std::move(path));
      } else if (S_ISLNK(info.st_mode) && ::fstatat(dir_fd, entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode)) {
        listed.files.push_back(std::move(path));
      }
    }
  }
  ::close(root);
  if (listed.error != 0) {
    listed.files.clear();
    return listed;
  }
  std::sort(listed.files.begin(), listed.files.end());  // std::string compares its bytes unsigned
  std::sort(listed.unreadable_folders.begin(), listed.unreadable_folders.end());
  return listed;
}

FileKind classify_file(const std::string& path) {
  std::unique_ptr<DiskSource> source = open_disk(path);
  if (source->start_folder()) return FileKind::image;
  return source->read_problems().not_a_disk ? FileKind::not_an_image : FileKind::unreadable;
}

std::vector<FileKind> classify_files(const std::string& folder, const std::vector<std::string>& files, unsigned jobs) {
  std::vector<FileKind> kinds(files.size(), FileKind::unreadable);
  std::atomic<std::size_t> next{0};
  // Each thread takes the next file by the counter and writes only its own slot.
  auto work = [&] {
    for (std::size_t i = next++; i < files.size(); i = next++) {
      const std::string path = folder + "/" + files[i];
      kinds[i] = path.find('\\') != std::string::npos ? FileKind::unnamable : classify_file(path);
    }
  };
  const std::size_t threads = std::min<std::size_t>(std::max(jobs, 1U), files.size());
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
  work();
  for (std::thread& helper : helpers) helper.join();
  return kinds;
}

void leave_out_claimed_images(const std::string& folder, const std::vector<std::string>& files,
                              std::vector<FileKind>& kinds) {
  constexpr std::size_t largest_sheet = 64 * 1024;
  for (std::size_t i = 0; i < files.size() && i < kinds.size(); ++i) {
    if (kinds[i] != FileKind::image) continue;
    // A CUE sheet is short text; anything else is left unread here.
    const int fd = ::open((folder + "/" + files[i]).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    std::string text(largest_sheet, '\0');
    const ssize_t got = ::read(fd, text.data(), text.size());
    ::close(fd);
    if (got <= 0) continue;
    text.resize(static_cast<std::size_t>(got));
    const auto* start = reinterpret_cast<const std::uint8_t*>(text.data());
    if (!may_be_cue(std::span<const std::uint8_t>(start, text.size()), text.size())) continue;
    bool sheet_found = false;
    const std::optional<CueTrack> track = parse_cue(text, sheet_found);
    if (!track || track->file.empty() || track->file.find('/') == 0) continue;
    // The data file's path relative to the folder: beside the sheet.
    const std::size_t slash = files[i].rfind('/');
    std::string data = slash == std::string::npos ? track->file : files[i].substr(0, slash + 1) + track->file;
    while (data.rfind("./", 0) == 0) data.erase(0, 2);
    const auto at = std::lower_bound(files.begin(), files.end(), data);
    if (at != files.end() && *at == data) {
      const auto index = static_cast<std::size_t>(at - files.begin());
      if (index != i && index < kinds.size()) kinds[index] = FileKind::claimed;
    }
  }
}

}  // namespace talvor
