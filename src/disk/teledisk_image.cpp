#include "disk/teledisk_image.h"

#include <algorithm>
#include <array>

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
  std::size_t position() const { return at_; }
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

// Writes fragment count times into out, doubling what is written already.
void repeat(std::span<const std::uint8_t> fragment, std::size_t count, std::span<std::uint8_t> out) {
  const std::size_t total = fragment.size() * count;
  if (total == 0) return;
  std::copy(fragment.begin(), fragment.end(), out.begin());
  for (std::size_t done = fragment.size(); done < total;) {
    const std::size_t more = std::min(done, total - done);
    std::copy_n(out.begin(), more, out.begin() + static_cast<std::ptrdiff_t>(done));
    done += more;
  }
}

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
        const std::size_t count = le16(block, in);
        if (count > (sector.size() - out) / 2) return false;
        repeat(block.subspan(in + 2, 2), count, sector.subspan(out));
        out += 2 * count;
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
        repeat(block.subspan(in, fragment), repeats, sector.subspan(out));
        out += fragment * repeats;
        in += fragment;
      }
      return in == block.size() && out == sector.size();
    default:
      return false;
  }
}

// A sector's data block, decoded when the sector is read: by its method, then checked by the
// low byte of its CRC.
bool decode_sector(const RecordedSector& recorded, std::span<const std::uint8_t> block, std::span<std::uint8_t> sector) {
  return decode_block(recorded.fill, block, sector) && (teledisk_crc(sector) & 0xFF) == recorded.check;
}

}  // namespace

std::uint16_t teledisk_crc(std::span<const std::uint8_t> bytes, std::uint16_t crc) {
  // after[n][x]: the CRC of byte x followed by n zero bytes, so that eight bytes cost eight
  // look-ups that do not wait for each other.
  static const std::array<std::array<std::uint16_t, 256>, 8> after = [] {
    std::array<std::array<std::uint16_t, 256>, 8> made{};
    for (unsigned value = 0; value < 256; ++value) {
      unsigned c = value << 8;
      for (int bit = 0; bit < 8; ++bit) c = (c & 0x8000) != 0 ? c << 1 ^ 0xA097 : c << 1;
      made[0][value] = static_cast<std::uint16_t>(c);
    }
    for (std::size_t n = 1; n < made.size(); ++n) {
      for (unsigned value = 0; value < 256; ++value) {
        const unsigned c = made[n - 1][value];
        made[n][value] = static_cast<std::uint16_t>((c & 0xFF) << 8 ^ made[0][c >> 8]);
      }
    }
    return made;
  }();
  std::size_t at = 0;
  for (; bytes.size() - at >= 8; at += 8) {
    crc = static_cast<std::uint16_t>(after[7][(crc >> 8 ^ bytes[at]) & 0xFF] ^ after[6][(crc ^ bytes[at + 1]) & 0xFF] ^
                                     after[5][bytes[at + 2]] ^ after[4][bytes[at + 3]] ^ after[3][bytes[at + 4]] ^
                                     after[2][bytes[at + 5]] ^ after[1][bytes[at + 6]] ^ after[0][bytes[at + 7]]);
  }
  for (; at < bytes.size(); ++at) crc = static_cast<std::uint16_t>(crc << 8 ^ after[0][(crc >> 8 ^ bytes[at]) & 0xFF]);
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

ImageReader decode_teledisk(std::vector<std::uint8_t> file) {
  if (!is_teledisk(file)) return ImageReader(nullptr, /*damaged=*/true);
  bool damaged = teledisk_crc(std::span(file).first(10)) != le16(file, 10);
  // The bytes after the header, which the image keeps: the file's own, or decompressed.
  const std::uint8_t stepping = file[7];
  std::size_t base = header_bytes;
  if (file[0] == 't') {
    bool overflowed = false;
    file = lzhuf_decode(std::span(file).subspan(header_bytes), most_floppy_bytes, overflowed);
    damaged = damaged || overflowed;
    base = 0;
  }
  Stream stream(std::span<const std::uint8_t>(file).subspan(base));
  if ((stepping & comment_flag) != 0) {
    if (stream.left() < comment_header_bytes) return ImageReader(nullptr, /*damaged=*/true);
    auto header = stream.take(comment_header_bytes);
    const std::size_t length = le16(header, 2);
    if (stream.left() < length) return ImageReader(nullptr, /*damaged=*/true);
    auto text = stream.take(length);
    damaged = damaged || teledisk_crc(text, teledisk_crc(header.subspan(2))) != le16(header, 0);
  }

  std::vector<RecordedSector> sectors;
  bool ended = false;
  bool cut = false;  // the stream ends inside a track
  // Every pass takes at least four bytes of the stream, so the loop ends.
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
      sector.at = static_cast<std::uint32_t>(base + stream.position());
      sector.length = static_cast<std::uint32_t>(length - 1);
      stream.take(length - 1);
      if (sector.size_code > largest_size_code) continue;  // no place in the image
      if ((flags & read_with_crc_error) == 0) {
        sector.state = SectorState::encoded;
        sector.fill = block_header[2];
        sector.check = id[5];
      }
      sectors.push_back(sector);
    }
  }
  return sector_image(std::move(file), sectors, damaged || !ended, &decode_sector);
}

}  // namespace talvor
