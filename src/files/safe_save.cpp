#include "files/safe_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

namespace talvor {
namespace {

constexpr mode_t new_file_mode = 0666;
constexpr std::size_t write_block = 1 << 16;
constexpr int most_links_followed = 40;

std::string folder_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The permissions the file would get if it were created the ordinary way.
mode_t default_mode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return new_file_mode & ~mask;
}

}  // namespace

int follow_links(std::string path, std::string& result) {
  for (int i = 0; i < most_links_followed; ++i) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      result = path;
      return 0;
    }
    std::vector<char> link(static_cast<std::size_t>(std::max<off_t>(info.st_size, 255)) + 1);
    ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
    if (n < 0) return errno;
    if (static_cast<std::size_t>(n) >= link.size()) return ENAMETOOLONG;
    std::string next(link.data(), static_cast<std::size_t>(n));
    path = next.starts_with('/') ? next : folder_of(path) + "/" + next;
  }
  return ELOOP;
}

namespace {

int write_at(int fd, std::string_view bytes, off_t offset) {
  while (!bytes.empty()) {
    ssize_t n = ::pwrite(fd, bytes.data(), std::min(bytes.size(), write_block), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += n;
  }
  return 0;
}

// fsync that accepts what cannot be synced (a device, a pipe, a read-only file system).
int sync_file(int fd) {
  if (::fsync(fd) == 0 || errno == EINVAL || errno == EROFS) return 0;
  return errno;
}

// Gives a file its old length back after a failed reservation or a failed write beyond its old
// end, and returns `error`, the failure that led here. When the cut fails too, the old content
// is followed by what was added, so the file is no longer as it was: that failure is returned.
int cut_back(int fd, off_t old_end, int error) {
  if (::ftruncate(fd, old_end) != 0) return errno;
  return error;
}

// close reports errors of delayed writes (network file systems); it must succeed too.
int close_checked(int fd, int error) {
  if (::close(fd) != 0 && error == 0) return errno;
  return error;
}

bool disk_full(int error) { return error == ENOSPC || error == EDQUOT; }

// The rename that never replaces: renameat2 where the file system has it, else a hard link.
int rename_new(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

// One save in progress: owns its temporary file until it is renamed into place, and removes it
// on every other way out.
class SafeSave {
 public:
  SafeSave(std::string target_path, std::string_view bytes, SaveMode mode, StopRequested stop_requested)
      : target_path_(std::move(target_path)), out_(bytes), never_replace_(mode == SaveMode::never_replace),
        stop_requested_(stop_requested) {}
  ~SafeSave() { abandon(); }
  SafeSave(const SafeSave&) = delete;
  SafeSave& operator=(const SafeSave&) = delete;

  int commit();

 private:
  // Writes beside the target and renames. fall_back is set when the way is closed here but an
  // in-place rewrite of the existing file may work.
  int through_temporary(const std::string& target, const struct stat* existing, bool& fall_back);
  int in_place(int fd, long long old_size);
  int into_as_is(const std::string& target);
  void abandon();

  std::string target_path_;
  std::string temporary_path_;
  int temporary_fd_ = -1;
  std::string_view out_;
  bool never_replace_;
  StopRequested stop_requested_;
};

}  // namespace

int SafeSave::commit() {
  std::string target;
  if (int error = follow_links(target_path_, target); error != 0) return error;
  struct stat info {};
  bool fall_back = false;
  if (::stat(target.c_str(), &info) != 0) {
    if (errno != ENOENT) return errno;
    return through_temporary(target, nullptr, fall_back);
  }
  if (never_replace_) return EEXIST;
  if (!S_ISREG(info.st_mode)) return into_as_is(target);

  // Opening it for writing tells whether it is ours to change; the descriptor serves an
  // in-place rewrite.
  int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno;
  int error = 0;
  if (info.st_nlink > 1) {
    error = in_place(fd, info.st_size);
  } else {
    error = through_temporary(target, &info, fall_back);
    if (error != 0 && fall_back) error = in_place(fd, info.st_size);
  }
  return close_checked(fd, error);
}

int SafeSave::through_temporary(const std::string& target, const struct stat* existing, bool& fall_back) {
  std::string pattern = folder_of(target) + "/.talvor-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    int error = errno;
    fall_back = existing != nullptr && (error == EACCES || error == EPERM || error == EROFS || disk_full(error));
    return error;
  }
  temporary_fd_ = fd;
  temporary_path_ = name.data();
  auto give_up = [&](int error, bool try_in_place) {
    ::close(temporary_fd_);
    temporary_fd_ = -1;
    ::unlink(temporary_path_.c_str());
    temporary_path_.clear();
    fall_back = existing != nullptr && try_in_place;
    return error;
  };

  mode_t mode = default_mode();
  if (existing != nullptr) {
    mode = existing->st_mode & 07777;
    struct stat made {};
    // The replacement keeps the owner and group; where they cannot be given (not root, someone
    // else's file), the file is rewritten in place instead.
    if (::fstat(fd, &made) != 0) return give_up(errno, true);
    if ((made.st_uid != existing->st_uid || made.st_gid != existing->st_gid) &&
        ::fchown(fd, existing->st_uid, existing->st_gid) != 0)
      return give_up(errno, true);
  }
  // mkostemp makes the file private; after fchown, which clears set-id bits.
  if (::fchmod(fd, mode) != 0) return give_up(errno, false);

  if (!out_.empty() && ::fallocate(fd, 0, 0, static_cast<off_t>(out_.size())) != 0 && disk_full(errno))
    return give_up(errno, true);
  for (std::size_t done = 0; done < out_.size();) {
    if (stop_requested_ != nullptr && stop_requested_()) return give_up(EINTR, false);
    std::size_t length = std::min(write_block, out_.size() - done);
    if (int error = write_at(fd, std::string_view(out_).substr(done, length), static_cast<off_t>(done)); error != 0)
      return give_up(error, disk_full(error));
    done += length;
  }
  int error = sync_file(fd);
  error = close_checked(fd, error);
  temporary_fd_ = -1;
  if (error == 0) {
    if (never_replace_) {
      error = rename_new(temporary_path_, target);
    } else if (::rename(temporary_path_.c_str(), target.c_str()) != 0) {
      error = errno;
    }
  }
  if (error != 0) return give_up(error, disk_full(error));
  temporary_path_.clear();
  // Make the rename itself durable; the new version is in place already, so a failure here is
  // not one of the save.
  int folder = ::open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    (void)::fsync(folder);
    ::close(folder);
  }
  return 0;
}

int SafeSave::in_place(int fd, long long old_size) {
  const auto new_size = static_cast<off_t>(out_.size());
  const auto old_end = static_cast<off_t>(old_size);
  if (stop_requested_ != nullptr && stop_requested_()) return EINTR;
  // Reserve the space first: a disk too full for the new version fails here, before any of
  // the old content is touched.
  if (new_size > 0 && ::fallocate(fd, 0, 0, new_size) != 0) {
    int error = errno;
    if (error != EOPNOTSUPP && error != ENOSYS) return cut_back(fd, old_end, error);
    // Without fallocate, the part beyond the old end goes first: it fails or takes the room.
    if (new_size > old_end) {
      error = write_at(fd, std::string_view(out_).substr(static_cast<std::size_t>(old_end)), old_end);
      if (error != 0) return cut_back(fd, old_end, error);
    }
  }
  if (int error = write_at(fd, out_, 0); error != 0) return error;
  if (new_size < old_end && ::ftruncate(fd, new_size) != 0) return errno;
  return sync_file(fd);
}

int SafeSave::into_as_is(const std::string& target) {
  if (stop_requested_ != nullptr && stop_requested_()) return EINTR;
  int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno;
  // Non-blocking only for the opening (a FIFO without a reader fails instead of waiting).
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  int error = 0;
  for (std::string_view rest = out_; !rest.empty() && error == 0;) {
    ssize_t n = ::write(fd, rest.data(), std::min(rest.size(), write_block));
    if (n < 0) {
      // A FIFO whose reader has stopped reading blocks the write; a signal to end frees it.
      if (errno != EINTR || (stop_requested_ != nullptr && stop_requested_())) error = errno;
      continue;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  if (error == 0) error = sync_file(fd);
  return close_checked(fd, error);
}

void SafeSave::abandon() {
  if (temporary_fd_ >= 0) {
    ::close(temporary_fd_);
    temporary_fd_ = -1;
  }
  if (!temporary_path_.empty()) {
    ::unlink(temporary_path_.c_str());
    temporary_path_.clear();
  }
}

int save_file_writable(const std::string& target_path) {
  std::string target;
  if (const int error = follow_links(target_path, target); error != 0) return error;
  struct stat info {};
  if (::stat(target.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) return 0;
    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
  }
  if (errno != ENOENT) return errno;
  return ::faccessat(AT_FDCWD, folder_of(target).c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

int save_file(const std::string& target_path, std::string_view bytes, SaveMode mode, StopRequested stop_requested) {
  SafeSave save(target_path, bytes, mode, stop_requested);
  return save.commit();
}

}  // namespace talvor
