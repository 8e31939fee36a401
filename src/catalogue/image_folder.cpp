/*
 * Lists the files below a folder and sorts out which of them are disk images. list_folder_files
 * walks the tree through descriptors opened relative to the root and collects sorted relative
 * paths, together with the subfolders it could not open. classify_files opens each file as a disk
 * on several threads and fills a kinds vector parallel to files. leave_out_claimed_images then
 * marks as claimed the data files named by an image's cue sheet, which needs files in that sorted
 * order.
 */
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

#include "disk/container.h"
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
  // An empty rel stands for the root itself.
  int fd = ::openat(root, rel.empty() ? "." : rel.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    // close could overwrite errno, so the fdopendir error is kept for the caller.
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
      // Only a root that cannot be opened fails the whole listing; any other folder is recorded
      // and skipped.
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
      // AT_SYMLINK_NOFOLLOW makes a link report itself, so a link to a folder is never pushed.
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
  // Success makes the file an image; otherwise the read problems tell a file that is not a disk
  // from one that failed to read.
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
  // The calling thread works too, so the threads in all number threads, and no helper starts when
  // there are no files.
  for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
  work();
  for (std::thread& helper : helpers) helper.join();
  return kinds;
}

void leave_out_claimed_images(const std::string& folder, const std::vector<std::string>& files,
                              std::vector<FileKind>& kinds) {
  const std::string prefix = folder + "/";
  for (std::size_t i = 0; i < files.size() && i < kinds.size(); ++i) {
    if (kinds[i] != FileKind::image) continue;
    std::string data = cue_data_path(prefix + files[i]);
    if (data.rfind(prefix, 0) != 0) continue;  // no sheet, or a file outside the folder
    data.erase(0, prefix.size());
    // Strips "/./" and leading "./" so the path can match a listed name, e.g. "./x/./d.bin"
    // becomes "x/d.bin".
    for (std::size_t dot = data.find("/./"); dot != std::string::npos; dot = data.find("/./")) data.erase(dot, 2);
    while (data.rfind("./", 0) == 0) data.erase(0, 2);
    // The binary search needs files sorted as list_folder_files returns them; an image never
    // claims itself.
    const auto at = std::lower_bound(files.begin(), files.end(), data);
    if (at != files.end() && *at == data && at - files.begin() != static_cast<std::ptrdiff_t>(i))
      kinds[static_cast<std::size_t>(at - files.begin())] = FileKind::claimed;
  }
}

}  // namespace talvor
