#include "disk/packed_image.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "disk/zip_reader.h"

namespace talvor {
namespace {

constexpr std::size_t chunk_bytes = 16 * 1024;

// An unnamed temporary file in $TMPDIR: made, then at once removed from its folder.
int unnamed_temporary_file() {
  const char* folder = std::getenv("TMPDIR");
  std::string pattern = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/talvor-image-XXXXXX";
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(pattern.c_str());
  return fd;
}

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

// The unpacked bytes as they come: in memory, then past limits.in_memory in a temporary file.
class UnpackedBytes {
 public:
  explicit UnpackedBytes(const UnpackLimits& limits) : limits_(limits) {}
  ~UnpackedBytes() {
    if (fd_ >= 0) ::close(fd_);
  }
  UnpackedBytes(const UnpackedBytes&) = delete;
  UnpackedBytes& operator=(const UnpackedBytes&) = delete;

  // Adds part; false when no more should come: the limit was reached (cut_off()) or the
  // temporary file failed.
  bool add(std::span<const std::uint8_t> part) {
    if (limits_.most - total_ < part.size()) {
      part = part.first(static_cast<std::size_t>(limits_.most - total_));
      cut_off_ = true;
    }
    total_ += part.size();
    if (fd_ < 0 && total_ > limits_.in_memory) {
      fd_ = unnamed_temporary_file();
      written_ = fd_ >= 0 && write_all(fd_, bytes_);
      bytes_ = std::vector<std::uint8_t>();
    }
    if (fd_ >= 0) {
      written_ = written_ && write_all(fd_, part);
    } else {
      bytes_.insert(bytes_.end(), part.begin(), part.end());
    }
    return written_ && !cut_off_;
  }

  Unpacked finish(bool damaged) {
    Unpacked unpacked;
    damaged = damaged || cut_off_;
    if (!written_) {
      unpacked.unreadable = true;
    } else if (fd_ < 0) {
      unpacked.image = ImageReader::from_bytes(std::move(bytes_), damaged);
    } else {
      unpacked.image = ImageReader::from_descriptor(std::exchange(fd_, -1));
      unpacked.unreadable = !unpacked.image.is_open();
      if (damaged) unpacked.image.mark_damaged();
    }
    return unpacked;
  }

 private:
  const UnpackLimits& limits_;
  std::vector<std::uint8_t> bytes_;
  int fd_ = -1;
  std::uint64_t total_ = 0;
  bool written_ = true;
  bool cut_off_ = false;
};

Unpacked nothing(bool damaged) {
  Unpacked unpacked;
  unpacked.image = ImageReader(nullptr, damaged);
  return unpacked;
}

// More members than any archive of one disk image holds with its folders.
constexpr std::size_t most_zip_members = 65536;

}  // namespace

Unpacked unpack_one_zipped_file(const ImageReader& archive, const UnpackLimits& limits) {
  const ZipListing listing = list_zip(archive, most_zip_members);
  const ZipMember* file = nullptr;
  std::size_t files = 0;
  for (const ZipMember& member : listing.members) {
    if (member.is_folder) continue;
    ++files;
    file = &member;
  }
  if (files != 1) return nothing(/*damaged=*/files == 0 && !listing.complete);
  UnpackedBytes bytes(limits);
  const ZipData read = read_zip_member(archive, *file, [&](std::span<const std::uint8_t> part) { return bytes.add(part); });
  if (read == ZipData::unsupported) {
    Unpacked unpacked;
    unpacked.unreadable = true;
    return unpacked;
  }
  return bytes.finish(/*damaged=*/read == ZipData::damaged || !listing.complete);
}

Unpacked unpack_gzip(const ImageReader& file, const UnpackLimits& limits) {
  z_stream stream{};
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return nothing(/*damaged=*/true);
  UnpackedBytes bytes(limits);
  std::vector<std::uint8_t> in(chunk_bytes);
  std::vector<std::uint8_t> out(4 * chunk_bytes);
  std::uint64_t at = 0;
  bool damaged = false;
  bool ended = false;  // the last member ended where the file does
  bool more = true;
  // Every pass reads more of the file, or takes output from what was read, or ends.
  while (more) {
    if (stream.avail_in == 0) {
      if (at == file.size()) break;
      const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), file.size() - at));
      if (!file.read(at, std::span(in).first(count))) {
        damaged = true;
        break;
      }
      at += count;
      stream.next_in = in.data();
      stream.avail_in = static_cast<uInt>(count);
    }
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&stream, Z_NO_FLUSH);
    more = bytes.add(std::span(out).first(out.size() - stream.avail_out));
    ended = false;
    if (result == Z_STREAM_END) {
      ended = true;
      // Another member may follow; anything else after the last is left, as gzip leaves it.
      if (stream.avail_in == 0 && at < file.size()) {
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), file.size() - at));
        if (!file.read(at, std::span(in).first(count))) break;
        at += count;
        stream.next_in = in.data();
        stream.avail_in = static_cast<uInt>(count);
      }
      if (stream.avail_in < 2 || stream.next_in[0] != 0x1F || stream.next_in[1] != 0x8B) break;
      inflateReset(&stream);
    } else if (result != Z_OK && result != Z_BUF_ERROR) {
      damaged = true;
      break;
    }
  }
  inflateEnd(&stream);
  return bytes.finish(damaged || !ended);
}

}  // namespace talvor
