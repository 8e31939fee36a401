#include "indexfile/replacement_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace talvor {
namespace {

constexpr mode_t new_file_mode = 0666;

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

ReplacementFile::~ReplacementFile() { abandon(); }

int ReplacementFile::create(const std::string& target_path) {
  abandon();
  target_path_ = target_path;
  struct stat info {};
  if (::lstat(target_path_.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    // Replace the file the link names, not the link itself.
    char resolved[PATH_MAX];
    if (::realpath(target_path_.c_str(), resolved) != nullptr) target_path_ = resolved;
  }
  mode_t mode = default_mode();
  if (::stat(target_path_.c_str(), &info) == 0 && S_ISREG(info.st_mode)) mode = info.st_mode & 07777;

  std::string pattern = folder_of(target_path_) + "/.talvor-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  fd_ = fd;
  temporary_path_ = name.data();
  // mkostemp makes the file private; give it the permissions the replaced file had.
  if (::fchmod(fd_, mode) != 0) {
    int error = errno;
    abandon();
    return error;
  }
  out_.clear();
  out_.reserve(write_block);
  write_error_ = first_error_ = 0;
  return 0;
}

void ReplacementFile::write(std::string_view bytes) {
  out_.append(bytes);
  if (out_.size() >= write_block) flush_output();
}

void ReplacementFile::flush_output() {
  std::size_t done = 0;
  while (done < out_.size() && write_error_ == 0 && fd_ >= 0) {
    ssize_t n = ::write(fd_, out_.data() + done, out_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      write_error_ = errno;
      if (first_error_ == 0) first_error_ = errno;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  out_.clear();
}

int ReplacementFile::io_status() {
  int error = write_error_;
  write_error_ = 0;
  return error;
}

int ReplacementFile::commit() {
  if (fd_ < 0) return EBADF;
  flush_output();
  int error = first_error_;
  // EINVAL: the file system has no sync (the data went through write already).
  if (error == 0 && ::fsync(fd_) != 0 && errno != EINVAL) error = errno;
  // close reports errors of delayed writes (network file systems); it must succeed too.
  if (::close(fd_) != 0 && error == 0) error = errno;
  fd_ = -1;
  if (error == 0 && ::rename(temporary_path_.c_str(), target_path_.c_str()) != 0) error = errno;
  if (error != 0) {
    abandon();
    return error;
  }
  temporary_path_.clear();
  // Make the rename itself durable; the new version is in place already, so a failure here is
  // not one of the save.
  int folder = ::open(folder_of(target_path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    (void)::fsync(folder);
    ::close(folder);
  }
  return 0;
}

void ReplacementFile::abandon() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temporary_path_.empty()) {
    ::unlink(temporary_path_.c_str());
    temporary_path_.clear();
  }
  out_.clear();
}

}  // namespace talvor
