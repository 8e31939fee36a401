/*
 * Decodes a CopyQM file into an ImageReader. decode_copyqm checks the signature and geometry,
 * expands the runs after the comment into a byte vector up to the end of the used cylinders, and
 * wraps that vector in a DecodedBacking that serves the reads. A bad header sum, too few run bytes
 * or a CRC mismatch marks the reader damaged but still returns what was decoded; only an
 * impossible geometry gives nothing to read.
 */
#include "disk/copyqm_image.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>

#include "disk/sector_image.h"

namespace talvor {
namespace {

constexpr std::size_t header_bytes = 133;

// The bytes decoded; then, up to the end of the used cylinders, the bytes the runs did not
// reach, which cannot be read; then zeros up to the size.
class DecodedBacking : public ImageBacking {
 public:
  DecodedBacking(std::vector<std::uint8_t> bytes, std::uint64_t used, std::uint64_t size)
      : bytes_(std::move(bytes)), used_(used), size_(size) {}
  std::uint64_t size() const override { return size_; }
  bool read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    const std::uint64_t end = offset + out.size();
    // A read that goes past the decoded bytes fails only when it starts inside the used cylinders.
    // With 1000 bytes decoded and 1024 used, a read at 1000 fails, while a read at 1024 returns
    // zeros.
    if (end > bytes_.size() && offset < used_) return false;
    const std::size_t held = offset < bytes_.size() ? static_cast<std::size_t>(std::min<std::uint64_t>(end, bytes_.size()) - offset) : 0;
    if (held > 0) std::memcpy(out.data(), bytes_.data() + offset, held);
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(held), out.end(), std::uint8_t{0});
    return true;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint64_t used_;
  std::uint64_t size_;
};

}  // namespace

bool is_copyqm(std::span<const std::uint8_t> start) {
  return start.size() >= 3 && start[0] == 'C' && start[1] == 'Q' && start[2] == 0x14;
}

std::uint32_t copyqm_crc(std::span<const std::uint8_t> bytes) {
  static const std::array<std::uint32_t, 64> table = [] {
    std::array<std::uint32_t, 64> made{};
    for (std::uint32_t n = 0; n < made.size(); ++n) {
      std::uint32_t c = n;
      for (int bit = 0; bit < 8; ++bit) c = (c & 1) != 0 ? c >> 1 ^ 0xEDB88320u : c >> 1;
      made[n] = c;
    }
    return made;
  }();
  std::uint32_t crc = 0;
  // Only the low six bits index the 64-entry table, which is why the table is that small.
  for (std::uint8_t byte : bytes) crc = table[(byte ^ crc) & 0x3F] ^ crc >> 8;
  return crc;
}

ImageReader decode_copyqm(std::span<const std::uint8_t> file) {
  if (!is_copyqm(file) || file.size() < header_bytes) return ImageReader(nullptr, /*damaged=*/true);
  const auto header = file.first(header_bytes);
  // The 133 header bytes must sum to 0 modulo 256.
  bool damaged = std::accumulate(header.begin(), header.end(), 0u) % 256 != 0;
  const std::uint32_t sector_bytes = le16(header, 0x03);
  const std::uint32_t per_track = le16(header, 0x10);
  const std::uint32_t heads = le16(header, 0x12);
  const std::uint32_t used_cylinders = header[0x5A];
  const std::uint32_t cylinders = std::max<std::uint32_t>(header[0x5B], used_cylinders);
  bool sized = false;
  // A sector size is valid only as 128 shifted left by a size code from 0 to largest_size_code.
  for (int code = 0; code <= largest_size_code; ++code) sized = sized || sector_bytes == 128u << code;
  if (!sized || per_track == 0 || per_track > 255 || heads == 0 || heads > 2) return ImageReader(nullptr, /*damaged=*/true);
  // For example, 512 bytes × 9 sectors × 2 heads gives 9216 bytes per cylinder; 80 cylinders make
  // 737280 bytes.
  const std::uint64_t cylinder_bytes = std::uint64_t{sector_bytes} * per_track * heads;
  // A floppy's worth at most, whatever the header says.
  const std::uint64_t size = std::min<std::uint64_t>(cylinder_bytes * cylinders, most_floppy_bytes);
  const std::uint64_t used = std::min<std::uint64_t>(cylinder_bytes * used_cylinders, size);
  damaged = damaged || size < cylinder_bytes * cylinders;

  std::vector<std::uint8_t> bytes;
  std::size_t at = header_bytes + le16(header, 0x6F);
  // Every run takes at least two bytes of the file, so the loop ends.
  while (bytes.size() < used && at <= file.size() && file.size() - at >= 2) {
    const auto count = static_cast<std::int16_t>(le16(file, at));
    at += 2;
    const std::size_t room = static_cast<std::size_t>(used - bytes.size());
    if (count >= 0) {
      const std::size_t take = std::min<std::size_t>({static_cast<std::size_t>(count), file.size() - at, room});
      bytes.insert(bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at + take));
      // This advances by the full count even when fewer bytes were copied, so a run cut off by the
      // file's end ends the loop.
      at += static_cast<std::size_t>(count);
    } else if (at < file.size()) {
      // A count of -5 appends five copies of the next byte, capped at room.
      bytes.insert(bytes.end(), std::min<std::size_t>(static_cast<std::size_t>(-count), room), file[at]);
      at += 1;
    }
  }
  damaged = damaged || bytes.size() < used || copyqm_crc(bytes) != le32(header, 0x5C);
  return ImageReader(std::make_unique<DecodedBacking>(std::move(bytes), used, size), damaged);
}

}  // namespace talvor
