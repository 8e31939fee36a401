/*
 * Fills a FileStamp from stat (by path) or fstat (by descriptor); on failure the errno is returned
 * and the stamp is left unchanged.
 */
#include "files/file_stamp.h"

#include <sys/stat.h>

#include <cerrno>

namespace talvor {
namespace {

// Widens each stat field to the stamp's fixed-width types.
FileStamp from(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
          static_cast<std::int64_t>(info.st_size), static_cast<std::int64_t>(info.st_mtim.tv_sec),
          static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
}

}  // namespace

int stamp_of(const std::string& path, FileStamp& stamp) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return errno;
  stamp = from(info);
  return 0;
}

int stamp_of_descriptor(int fd, FileStamp& stamp) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return errno;
  stamp = from(info);
  return 0;
}

}  // namespace talvor
