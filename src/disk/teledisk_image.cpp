#include "disk/teledisk_image.h"

#include <algorithm>

#include "disk/lzhuf.h"
#include "disk/sector_image.h"

namespace talvor {
namespace {

constexpr std::size_t header_bytes = 12;
constexpr std::size_t comment_header_bytes = 10;
constexpr std::uint8_t comment_flag = 0x80;
constexpr std::uint8_t end_of_tracks = 0xFF;
constexpr std::uint8_t read_with_crc_error = 0x02;
constexpr std::uint8_t skipped_unallocated = 0x10;
constexpr std::uint8_t no_data = 0x20;

// The bytes after a TeleDisk header, decoded, and where they are read.
class Stream {
 public:
  explicit Stream(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::size_t left() const { return bytes_.size() - at_; }
  std::uint8_t peek() const { return bytes_[at_]; }
  std::span<const std::uint8_t> take(std::size_t count) {
    auto taken = bytes_.subspan(at_, count);
    at_ += count;
    return taken;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

// Fills sector from a data block by method; false when the block does not fill it exactly.
bool decode_block(std::uint8_t method, std::span<const std::uint8_t> block, std::span<std::uint8_t> sector) {
  std::size_t out = 0;
  std::size_t in = 0;
  switch (method) {
    case 0:
      if (block.size() != sector.size()) return false;
      std::copy(block.begin(), block.end(), sector.begin());
      return true;
    case 1:  // count (16 bits), then the 2-byte pattern repeated count times
      while (block.size() - in >= 4) {
        std::size_t count = le16(block, in);
        if (count > (sector.size() - out) / 2) return false;
        for (; count > 0; --count, out += 2) {
          sector[out] = block[in + 2];
          sector[out + 1] = block[in + 3];
        }
        in += 4;
      }
      return in == block.size() && out == sector.size();
    case 2:  // 0, length, literal bytes; or n, count, a fragment of 2n bytes repeated count times
      while (block.size() - in >= 2) {
        const std::size_t kind = block[in];
        const std::size_t count = block[in + 1];
        in += 2;
        const std::size_t fragment = kind == 0 ? count : 2 * kind;
        const std::size_t repeats = kind == 0 ? 1 : count;
        if (block.size() - in < fragment || fragment * repeats > sector.size() - out) return false;
        for (std::size_t r = 0; r < repeats; ++r, out += fragment) {
          std::copy_n(block.begin() + static_cast<std::ptrdiff_t>(in), fragment, sector.begin() + static_cast<std::ptrdiff_t>(out));
        }
        in += fragment;
      }
      return in == block.size() && out == sector.size();
    default:
      return false;
  }
}

}  // namespace

std::uint16_t teledisk_crc(std::span<const std::uint8_t> bytes, std::uint16_t crc) {
  for (std::uint8_t byte : bytes) {
    crc ^= static_cast<std::uint16_t>(byte << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? crc << 1 ^ 0xA097 : crc << 1);
    }
  }
  return crc;
}

bool is_teledisk(std::span<const std::uint8_t> start) {
  if (start.size() < header_bytes) return false;
  const bool normal = start[0] == 'T' && start[1] == 'D';
  const bool compressed = start[0] == 't' && start[1] == 'd';
  if (!normal && !compressed) return false;
  if (teledisk_crc(start.first(10)) == le16(start, 10)) return true;
  return start[2] == 0 && start[4] >= 0x10 && start[4] <= 0x2F;
}

ImageReader decode_teledisk(std::span<const std::uint8_t> file) {
  if (!is_teledisk(file)) return ImageReader(nullptr, /*damaged=*/true);
  bool damaged = teledisk_crc(file.first(10)) != le16(file, 10);
  std::vector<std::uint8_t> expanded;
  std::span<const std::uint8_t> rest = file.subspan(header_bytes);
  if (file[0] == 't') {
    bool overflowed = false;
    expanded = lzhuf_decode(rest, most_floppy_bytes, overflowed);
    damaged = damaged || overflowed;
    rest = expanded;
  }
  Stream stream(rest);
  if ((file[7] & comment_flag) != 0) {
    if (stream.left() < comment_header_bytes) return ImageReader(nullptr, /*damaged=*/true);
    auto header = stream.take(comment_header_bytes);
    const std::size_t length = le16(header, 2);
    if (stream.left() < length) return ImageReader(nullptr, /*damaged=*/true);
    auto text = stream.take(length);
    damaged = damaged || teledisk_crc(text, teledisk_crc(header.subspan(2))) != le16(header, 0);
  }

  std::vector<std::uint8_t> data;  // the decoded sectors, which the image keeps
  std::vector<RecordedSector> sectors;
  bool ended = false;
  bool cut = false;  // the stream ends inside a track, or the sectors grow past any floppy
  // Every pass takes at least one byte of the stream, so the loop ends.
  while (!ended && !cut && stream.left() >= 4) {
    if (stream.peek() == end_of_tracks) {
      ended = true;
      break;
    }
    auto track = stream.take(4);
    damaged = damaged || (teledisk_crc(track.first(3)) & 0xFF) != track[3];
    for (unsigned i = 0; i < track[0] && !cut; ++i) {
      if (stream.left() < 6) {
        cut = true;
        break;
      }
      auto id = stream.take(6);
      RecordedSector sector;
      sector.cylinder = track[1];
      sector.head = track[2] & 1;
      sector.number = id[2];
      sector.size_code = id[3];
      const std::uint8_t flags = id[4];
      if ((flags & (skipped_unallocated | no_data)) != 0) {
        if ((flags & no_data) == 0) sector.state = SectorState::filled;
        sectors.push_back(sector);
        continue;
      }
      if (stream.left() < 3) {
        cut = true;
        break;
      }
      auto block_header = stream.take(3);
      // The length counts the method byte too.
      const std::size_t length = le16(block_header, 0);
      if (length == 0 || stream.left() < length - 1) {
        cut = true;
        break;
      }
      auto block = stream.take(length - 1);
      if (sector.size_code > largest_size_code) continue;  // no place in the image
      const std::size_t sector_bytes = std::size_t{128} << sector.size_code;
      if (most_floppy_bytes - data.size() < sector_bytes) {
        cut = true;
        break;
      }
      sector.at = static_cast<std::uint32_t>(data.size());
      data.resize(data.size() + sector_bytes);
      const std::span<std::uint8_t> bytes(data.data() + sector.at, sector_bytes);
      if (decode_block(block_header[2], block, bytes) && (teledisk_crc(bytes) & 0xFF) == id[5] &&
          (flags & read_with_crc_error) == 0) {
        sector.state = SectorState::data;
      } else {
        data.resize(sector.at);
      }
      sectors.push_back(sector);
    }
  }
  return sector_image(std::move(data), sectors, damaged || !ended);
}

}  // namespace talvor
