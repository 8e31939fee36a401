#include "disk/image_reader.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace talvor {

ImageReader::~ImageReader() {
  if (fd_ >= 0) ::close(fd_);
}

ImageReader::ImageReader(ImageReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(std::exchange(other.size_, 0)) {}

ImageReader& ImageReader::operator=(ImageReader&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

bool ImageReader::open(const std::string& path) {
  *this = ImageReader();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  std::uint64_t size = 0;
  bool usable = ::fstat(fd, &info) == 0;
  if (usable && S_ISREG(info.st_mode)) {
    size = static_cast<std::uint64_t>(info.st_size);
  } else if (usable && S_ISBLK(info.st_mode)) {
    usable = ::ioctl(fd, BLKGETSIZE64, &size) == 0;
  } else {
    usable = false;
  }
  if (!usable) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  size_ = size;
  return true;
}

bool ImageReader::read(std::uint64_t offset, std::span<std::uint8_t> out) const {
  if (fd_ < 0 || offset > size_ || size_ - offset < out.size()) return false;
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t got = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // an error, or the file shrank meanwhile
    done += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace talvor
