#pragma once
// Bounds-checked reading of a disk image, and little-endian field readers for the bytes read.
// Nothing outside [0, size()) is ever read. The FAT and ISO 9660 sources read every byte
// through this one type; what stands behind it is a backing: a file or block device read with
// pread, bytes in memory, or a container that decodes its image as it is read (a VHD, the
// sectors of a floppy container, the user bytes of a raw CD image).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace talvor {

// Where an image's bytes come from. The reader checks every request against size() before it
// asks the backing, so a backing sees only requests that lie wholly inside the image.
class ImageBacking {
 public:
  virtual ~ImageBacking() = default;
  virtual std::uint64_t size() const = 0;
  // Fills out with the bytes at offset (offset + out.size() <= size()). False, out undefined,
  // when they cannot be read: a read error, or a part of the image its container lost.
  [[nodiscard]] virtual bool read_at(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
};

class ImageReader {
 public:
  ImageReader() = default;
  // Reads through backing (may be null: nothing open); damaged tells that the container it
  // came from was found damaged while it was opened (a bad checksum, a lost sector).
  explicit ImageReader(std::unique_ptr<const ImageBacking> backing, bool damaged = false);
  // The bytes themselves, held in memory.
  static ImageReader from_bytes(std::vector<std::uint8_t> bytes, bool damaged = false);
  // Bytes offset to offset + size of whole, which it takes; those past whole's end cannot be
  // read. Damaged when whole was, or damaged is set.
  static ImageReader window(ImageReader whole, std::uint64_t offset, std::uint64_t size, bool damaged = false);
  // An open regular file, or block device, whose descriptor it takes (closed at once when it is
  // neither: nothing open then).
  static ImageReader from_descriptor(int fd);

  // The reader moved from has nothing open.
  ImageReader(ImageReader&& other) noexcept;
  ImageReader& operator=(ImageReader&& other) noexcept;
  ImageReader(const ImageReader&) = delete;
  ImageReader& operator=(const ImageReader&) = delete;

  // Opens a regular file or a block device read-only; false (nothing open) for anything else
  // or when it cannot be opened. The size is the file's or the device's byte size.
  [[nodiscard]] bool open(const std::string& path);
  bool is_open() const { return backing_ != nullptr; }
  std::uint64_t size() const { return size_; }
  bool damaged() const { return damaged_; }
  // Counts the image as damaged: what holds it found damage of its own.
  void mark_damaged() { damaged_ = true; }

  // Fills out with the bytes at offset. False, out undefined, when any of them lies beyond the
  // end or the read fails.
  [[nodiscard]] bool read(std::uint64_t offset, std::span<std::uint8_t> out) const {
    if (backing_ == nullptr || offset > size_ || size_ - offset < out.size()) return false;
    return out.empty() || backing_->read_at(offset, out);
  }

 private:
  std::unique_ptr<const ImageBacking> backing_;
  std::uint64_t size_ = 0;  // backing_->size(), kept for the bounds check
  bool damaged_ = false;
};

// Little-endian fields of a byte span; a field that does not lie wholly inside reads as 0.
inline std::uint16_t le16(std::span<const std::uint8_t> bytes, std::size_t at) {
  if (at > bytes.size() || bytes.size() - at < 2) return 0;
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}
inline std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at) {
  if (at > bytes.size() || bytes.size() - at < 4) return 0;
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

}  // namespace talvor
