/*
 * Implements ImageReader over three backings: a descriptor read with pread, a byte vector in
 * memory, and a window onto another reader. ImageReader::read checks every request against the
 * cached size before it calls read_at, so a backing does no range checking beyond the window's
 * overflow guard. Windows nest: a window's read_at goes through the whole reader's own read, which
 * checks again against the whole's size, and damage is carried from the whole into the window.
 */
#include "disk/image_reader.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace talvor {
namespace {

// A regular file or a block device, read with pread. Owns the descriptor.
class FileBacking : public ImageBacking {
 public:
  FileBacking(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~FileBacking() override { ::close(fd_); }
  FileBacking(const FileBacking&) = delete;
  FileBacking& operator=(const FileBacking&) = delete;

  std::uint64_t size() const override { return size_; }
  // pread may return fewer bytes than asked, so it loops; an interrupted call is retried, and a
  // zero return (end of file before out is full) is a failure, not a partly filled out.
  bool read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    std::size_t done = 0;
    while (done < out.size()) {
      ssize_t got = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;  // an error, or the file shrank meanwhile
      done += static_cast<std::size_t>(got);
    }
    return true;
  }

 private:
  int fd_;
  std::uint64_t size_;
};

class MemoryBacking : public ImageBacking {
 public:
  explicit MemoryBacking(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    // No range check here: ImageReader::read has already made sure offset + out.size() <=
    // bytes_.size().
    std::memcpy(out.data(), bytes_.data() + offset, out.size());
    return true;
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

// A part of another image.
class WindowBacking : public ImageBacking {
 public:
  WindowBacking(ImageReader whole, std::uint64_t offset, std::uint64_t size)
      : whole_(std::move(whole)), offset_(offset), size_(size) {}
  std::uint64_t size() const override { return size_; }
  bool read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    // The first test catches offset_ + offset wrapping past 2^64. A window reaching past whole's
    // end fails in whole.read: with offset_ 1000 over a 1200-byte whole, reading 300 bytes at 100
    // asks for 1100..1399 and fails.
    return offset_ + offset >= offset_ && whole_.read(offset_ + offset, out);
  }

 private:
  ImageReader whole_;
  std::uint64_t offset_;
  std::uint64_t size_;
};

}  // namespace

ImageReader::ImageReader(std::unique_ptr<const ImageBacking> backing, bool damaged)
    : backing_(std::move(backing)), size_(backing_ != nullptr ? backing_->size() : 0), damaged_(damaged) {}

ImageReader::ImageReader(ImageReader&& other) noexcept
    : backing_(std::move(other.backing_)), size_(std::exchange(other.size_, 0)), damaged_(std::exchange(other.damaged_, false)) {}

ImageReader& ImageReader::operator=(ImageReader&& other) noexcept {
  backing_ = std::move(other.backing_);
  size_ = std::exchange(other.size_, 0);
  damaged_ = std::exchange(other.damaged_, false);
  return *this;
}

ImageReader ImageReader::from_bytes(std::vector<std::uint8_t> bytes, bool damaged) {
  return ImageReader(std::make_unique<MemoryBacking>(std::move(bytes)), damaged);
}

ImageReader ImageReader::window(ImageReader whole, std::uint64_t offset, std::uint64_t size, bool damaged) {
  damaged = damaged || whole.damaged();
  return ImageReader(std::make_unique<WindowBacking>(std::move(whole), offset, size), damaged);
}

bool ImageReader::open(const std::string& path) {
  *this = ImageReader();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  *this = from_descriptor(fd);
  return is_open();
}

ImageReader ImageReader::from_descriptor(int fd) {
  struct stat info {};
  std::uint64_t size = 0;
  bool usable = ::fstat(fd, &info) == 0;
  if (usable && S_ISREG(info.st_mode)) {
    size = static_cast<std::uint64_t>(info.st_size);
  } else if (usable && S_ISBLK(info.st_mode)) {
    // stat gives no usable size for a block device, so its byte size comes from the BLKGETSIZE64
    // ioctl.
    usable = ::ioctl(fd, BLKGETSIZE64, &size) == 0;
  } else {
    usable = false;
  }
  // The descriptor is closed on every path that returns nothing open, so the caller never closes
  // it.
  if (!usable) {
    ::close(fd);
    return ImageReader();
  }
  return ImageReader(std::make_unique<FileBacking>(fd, size));
}

}  // namespace talvor
