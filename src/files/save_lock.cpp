#include "files/save_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>

namespace talvor {
namespace {

constexpr mode_t lock_file_mode = 0666;  // less the umask; others only need to read it
constexpr auto notice_after = std::chrono::seconds(1);
constexpr long pause_ns = 20'000'000;  // between two looks at a held lock

// Errors after which the file itself is locked instead of its lock file.
bool folder_takes_no_lock_file(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == ELOOP;
}

}  // namespace

std::string lock_file_for(const std::string& target_path) {
  std::string target;
  if (follow_links(target_path, target) != 0) return {};
  std::size_t slash = target.rfind('/');
  std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  return target.substr(0, name_start) + "." + target.substr(name_start) + ".lock";
}

int SaveLock::acquire(const std::string& target_path, const std::function<void()>& waiting,
                      StopRequested stop_requested) {
  release();
  std::string lock_path = lock_file_for(target_path);
  if (lock_path.empty()) return ELOOP;
  // A folder under the file's name cannot be saved over: no lock file is made for it.
  struct stat info {};
  if (::stat(target_path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return EISDIR;
  // O_NOFOLLOW: a link planted under the lock file's name must not make us create a file
  // elsewhere; that case falls back to the file itself like an unwritable folder.
  int fd = ::open(lock_path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, lock_file_mode);
  if (fd < 0) {
    int error = errno;
    if (!folder_takes_no_lock_file(error)) return error;
    std::string target;
    if (follow_links(target_path, target) == 0) fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return error;
  }

  const auto start = std::chrono::steady_clock::now();
  bool told = false;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    int error = errno;
    if (error != EWOULDBLOCK && error != EINTR) {
      ::close(fd);
      return error;
    }
    if (stop_requested != nullptr && stop_requested()) {
      ::close(fd);
      return EINTR;
    }
    if (!told && std::chrono::steady_clock::now() - start >= notice_after) {
      told = true;
      if (waiting) waiting();
    }
    // Polled rather than a blocking flock: a signal that arrives just before a blocking call
    // would be missed until the other writer is done; here it waits one pause at most.
    timespec pause{0, pause_ns};
    (void)::nanosleep(&pause, nullptr);
  }
  fd_ = fd;
  return 0;
}

void SaveLock::release() {
  if (fd_ < 0) return;
  ::close(fd_);  // closing the only descriptor gives the lock up
  fd_ = -1;
}

}  // namespace talvor
