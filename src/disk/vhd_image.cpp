/*
 * Opens a VHD file as a readable disk. open_vhd chooses a footer: the one at the end if its
 * checksum holds, else the copy at the start. A fixed disk becomes a window over the bytes before
 * the footer. A dynamic disk goes to open_dynamic, which reads the sparse header and the block
 * allocation table and builds a DynamicBacking. That backing splits each read by block and by runs
 * of the block's sector bitmap, reading zeros for unallocated blocks and clear bits. Damage found
 * while opening travels with the reader. A structure that cannot be used yields a reader with no
 * backing, marked damaged.
 */
#include "disk/vhd_image.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

namespace talvor {
namespace {

constexpr std::size_t footer_bytes = 512;
constexpr std::size_t header_bytes = 1024;
constexpr std::uint32_t fixed_disk = 2;
constexpr std::uint32_t dynamic_disk = 3;
constexpr std::uint32_t unallocated = 0xFFFFFFFF;
constexpr std::uint64_t sector_bytes = 512;

// VHD fields are big-endian; at must leave four bytes, and eight for be64.
std::uint32_t be32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) << 24 | static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
}
std::uint64_t be64(std::span<const std::uint8_t> bytes, std::size_t at) {
  return std::uint64_t{be32(bytes, at)} << 32 | be32(bytes, at + 4);
}

// The bytes of a block's sector bitmap: one bit a sector; on disk padded to whole sectors.
std::uint64_t bitmap_bits_bytes(std::uint32_t block_bytes) { return (block_bytes / sector_bytes + 7) / 8; }
// A 2 MiB block has 4096 sectors: 512 bitmap bytes, already one whole sector. A 4096-byte block
// has 8 sectors: one bitmap byte, padded to 512.
std::uint64_t padded_bitmap_bytes(std::uint32_t block_bytes) {
  return (bitmap_bits_bytes(block_bytes) + sector_bytes - 1) / sector_bytes * sector_bytes;
}

// Whether the ones' complement of the sum of bytes, less the four at checksum_at, is stored there.
bool checksum_matches(std::span<const std::uint8_t> bytes, std::size_t checksum_at) {
  // The 32-bit sum wraps freely. The four checksum bytes are left out of it, and the ones'
  // complement is compared with them.
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i < checksum_at || i >= checksum_at + 4) sum += bytes[i];
  }
  return ~sum == be32(bytes, checksum_at);
}

bool has_cookie(std::span<const std::uint8_t> bytes, const char* cookie) {
  // Compares only the first eight bytes, so bytes must hold at least eight.
  return std::memcmp(bytes.data(), cookie, 8) == 0;
}

struct Footer {
  std::array<std::uint8_t, footer_bytes> bytes{};
  bool cookie = false;
  bool sound = false;
};

Footer read_footer(const ImageReader& file, std::uint64_t at) {
  Footer footer;
  // On a file shorter than a footer or a failed read, the footer stays all zeros, with cookie and
  // sound both false.
  if (file.size() < footer_bytes || !file.read(at, footer.bytes)) return footer;
  footer.cookie = has_cookie(footer.bytes, "conectix");
  footer.sound = footer.cookie && checksum_matches(footer.bytes, 64);
  return footer;
}

// A dynamic disk's blocks, read through its allocation table and sector bitmaps.
class DynamicBacking : public ImageBacking {
 public:
  DynamicBacking(ImageReader file, std::vector<std::uint32_t> table, std::uint32_t block_bytes, std::uint64_t size)
      : file_(std::move(file)), table_(std::move(table)), block_bytes_(block_bytes), size_(size),
        bitmap_bytes_(padded_bitmap_bytes(block_bytes)) {}

  std::uint64_t size() const override { return size_; }

  // Block size 2 MiB, offset 2097000, 400 bytes: block 0 from within 2097000 gives 152 bytes, then
  // block 1 from within 0 gives 248. A block beyond the table fails the whole read, even after
  // earlier parts were filled.
  bool read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    std::size_t done = 0;
    while (done < out.size()) {
      const std::uint64_t at = offset + done;
      const std::uint64_t block = at / block_bytes_;
      const auto within = static_cast<std::uint32_t>(at % block_bytes_);
      const std::size_t count = std::min<std::size_t>(block_bytes_ - within, out.size() - done);
      if (block >= table_.size()) return false;
      const std::span<std::uint8_t> part = out.subspan(done, count);
      if (table_[block] == unallocated) {
        std::fill(part.begin(), part.end(), std::uint8_t{0});
      } else if (!read_block(static_cast<std::size_t>(block), within, part)) {
        return false;
      }
      done += count;
    }
    return true;
  }

 private:
  // Reads part from within an allocated block: runs of sectors whose bits agree are read, or
  // zeroed, at once.
  bool read_block(std::size_t block, std::uint32_t within, std::span<std::uint8_t> part) const {
    // A table entry is a sector number; times 512 it is the byte offset where the block's bitmap
    // starts.
    const std::uint64_t bitmap_at = std::uint64_t{table_[block]} * sector_bytes;
    // Only one block's bitmap is cached, and only its unpadded bytes are read. A failed read
    // leaves bitmap_block_ unchanged, so the next read tries again.
    if (bitmap_block_ != block) {
      bitmap_.resize(bitmap_bits_bytes(block_bytes_));
      if (!file_.read(bitmap_at, bitmap_)) return false;
      bitmap_block_ = block;
    }
    // The most significant bit of each byte belongs to the lowest sector.
    auto bit = [&](std::uint32_t sector) { return (bitmap_[sector / 8] >> (7 - sector % 8) & 1) != 0; };
    std::size_t done = 0;
    while (done < part.size()) {
      const std::uint32_t first = static_cast<std::uint32_t>((within + done) / sector_bytes);
      const bool allocated = bit(first);
      // The run: up to the first sector whose bit differs, or the end of the part.
      std::size_t end = done;
      for (std::uint32_t sector = first; end < part.size() && bit(sector) == allocated; ++sector) {
        // The end is measured from within. With within 0, a 1536-byte part and bits 1, 1, 0,
        // sector 0 gives end 512 and sector 1 gives 1024. Sector 2 differs and stops the run, so
        // bytes 0 to 1024 are read together.
        end = std::min<std::size_t>(part.size(), (std::uint64_t{sector} + 1) * sector_bytes - within);
      }
      const std::span<std::uint8_t> run = part.subspan(done, end - done);
      if (!allocated) {
        std::fill(run.begin(), run.end(), std::uint8_t{0});
      } else if (!file_.read(bitmap_at + bitmap_bytes_ + within + done, run)) {
        return false;
      }
      done = end;
    }
    return true;
  }

  ImageReader file_;
  std::vector<std::uint32_t> table_;
  std::uint32_t block_bytes_;
  std::uint64_t size_;
  std::uint64_t bitmap_bytes_;
  // The bitmap of the block read last.
  mutable std::vector<std::uint8_t> bitmap_;
  // The largest size_t means no bitmap is cached yet.
  mutable std::size_t bitmap_block_ = std::numeric_limits<std::size_t>::max();
};

ImageReader open_dynamic(ImageReader file, std::span<const std::uint8_t> footer, bool damaged) {
  const std::uint64_t size = be64(footer, 48);
  const std::uint64_t header_at = be64(footer, 16);
  std::array<std::uint8_t, header_bytes> header{};
  // The header must lie in the file and carry its cookie. A wrong checksum alone only marks
  // damage.
  if (header_at > file.size() || !file.read(header_at, header) || !has_cookie(header, "cxsparse")) {
    return ImageReader(nullptr, /*damaged=*/true);
  }
  damaged = damaged || !checksum_matches(header, 36);
  const std::uint64_t table_at = be64(header, 16);
  std::uint64_t entries = be32(header, 28);
  const std::uint32_t block_bytes = be32(header, 32);
  // The block size must be a power of two from 512 bytes to 256 MiB; otherwise the disk cannot be
  // read at all.
  if (block_bytes < sector_bytes || block_bytes > (1u << 28) || (block_bytes & (block_bytes - 1)) != 0 ||
      table_at > file.size()) {
    return ImageReader(nullptr, /*damaged=*/true);
  }
  // The table as far as the file holds it: never more entries than the file has room for.
  if (entries > (file.size() - table_at) / 4) {
    entries = (file.size() - table_at) / 4;
    damaged = true;
  }
  // A 10 MiB disk with 2 MiB blocks needs 5 entries; fewer mean part of the disk lies beyond the
  // table.
  damaged = damaged || entries < (size + block_bytes - 1) / block_bytes;
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(entries) * 4);
  if (!file.read(table_at, raw)) return ImageReader(nullptr, /*damaged=*/true);
  std::vector<std::uint32_t> table(static_cast<std::size_t>(entries));
  const std::uint64_t bitmap_bytes = padded_bitmap_bytes(block_bytes);
  for (std::size_t i = 0; i < table.size(); ++i) {
    table[i] = be32(raw, 4 * i);
    // Computed in 64 bits so a large entry cannot wrap. A block past the end stays in the table;
    // only reads that reach it fail.
    const std::uint64_t end = std::uint64_t{table[i]} * sector_bytes + bitmap_bytes + block_bytes;
    damaged = damaged || (table[i] != unallocated && end > file.size());
  }
  return ImageReader(std::make_unique<DynamicBacking>(std::move(file), std::move(table), block_bytes, size), damaged);
}

}  // namespace

bool is_vhd(const ImageReader& file) {
  // Checks only the cookie, not the checksum, so a damaged footer still counts as VHD.
  return (file.size() >= footer_bytes && read_footer(file, file.size() - footer_bytes).cookie) ||
         read_footer(file, 0).cookie;
}

ImageReader open_vhd(ImageReader file) {
  if (file.size() < footer_bytes) return ImageReader(nullptr, /*damaged=*/true);
  const Footer at_end = read_footer(file, file.size() - footer_bytes);
  const Footer at_start = read_footer(file, 0);
  // The sound footer, the one at the end first; else one with the cookie, damaged.
  const Footer* footer = at_end.sound     ? &at_end
                         : at_start.sound ? &at_start
                         : at_end.cookie  ? &at_end
                                          : &at_start;
  if (!footer->cookie) return ImageReader(nullptr, /*damaged=*/true);
  // Damaged whenever the footer at the end is not sound, even when the copy at the start is used.
  const bool damaged = !at_end.sound;
  const std::uint32_t type = be32(footer->bytes, 60);
  const std::uint64_t size = be64(footer->bytes, 48);
  // Only the footer at the end places a fixed disk. A fixed type found only in the start copy
  // falls through and cannot be read.
  if (type == fixed_disk && footer == &at_end) {
    // The disk's bytes end where the footer begins; a size beyond them cannot be read.
    const std::uint64_t held = file.size() - footer_bytes;
    if (size <= held) return ImageReader::window(std::move(file), 0, size, damaged);
    // The inner window limits reads to the bytes held; the outer one keeps the disk's recorded
    // size, marked damaged.
    return ImageReader::window(ImageReader::window(std::move(file), 0, held), 0, size, /*damaged=*/true);
  }
  if (type == dynamic_disk) return open_dynamic(std::move(file), footer->bytes, damaged);
  // Any other type, a differencing disk among them, leaves nothing to read.
  return ImageReader(nullptr, /*damaged=*/true);
}

}  // namespace talvor
