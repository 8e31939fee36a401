#pragma once
// Bounds-checked reading of a disk image file or a block device, and little-endian field
// readers for the bytes read. Nothing outside [0, size()) is ever read. The FAT and ISO 9660
// sources read every byte through this one type, so an image held in a container would only
// need another way to fill read().

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace talvor {

class ImageReader {
 public:
  ImageReader() = default;
  ~ImageReader();
  ImageReader(const ImageReader&) = delete;
  ImageReader& operator=(const ImageReader&) = delete;
  ImageReader(ImageReader&& other) noexcept;
  ImageReader& operator=(ImageReader&& other) noexcept;

  // Opens a regular file or a block device read-only; false (nothing open) for anything else
  // or when it cannot be opened. The size is the file's or the device's byte size.
  [[nodiscard]] bool open(const std::string& path);
  bool is_open() const { return fd_ >= 0; }
  std::uint64_t size() const { return size_; }

  // Fills out with the bytes at offset. False, out undefined, when any of them lies beyond the
  // end or the read fails.
  [[nodiscard]] bool read(std::uint64_t offset, std::span<std::uint8_t> out) const;

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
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
