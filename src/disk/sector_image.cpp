/*
 * Lays a floppy container's recorded sectors out as a readable image. sector_image votes on the
 * layout (size code, sectors per track, first sector number), then drops each sector into a slot
 * indexed by cylinder, head and number. SectorBacking keeps the container's bytes and the slots,
 * and serves reads slot by slot: it copies data, fills, or decodes through the decoder, keeping
 * the last decoded sector.
 */
#include "disk/sector_image.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace talvor {
namespace {

// recorded false means no sector of the layout landed here, and a read through it fails.
struct Slot {
  RecordedSector sector;
  bool recorded = false;
};

class SectorBacking : public ImageBacking {
 public:
  SectorBacking(std::vector<std::uint8_t> bytes, std::vector<Slot> slots, std::uint32_t sector_bytes, SectorDecoder decoder)
      : bytes_(std::move(bytes)), slots_(std::move(slots)), sector_bytes_(sector_bytes), decoder_(decoder),
        decoded_(sector_bytes) {}

  std::uint64_t size() const override { return std::uint64_t{sector_bytes_} * slots_.size(); }

  bool read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    std::size_t done = 0;
    while (done < out.size()) {
      const std::uint64_t at = offset + done;
      const auto index = static_cast<std::size_t>(at / sector_bytes_);
      const Slot& slot = slots_[index];
      const auto within = static_cast<std::size_t>(at % sector_bytes_);
      // With 512-byte sectors, a 20-byte read at offset 500 takes 12 bytes from slot 0, then 8
      // from slot 1.
      const std::size_t count = std::min<std::size_t>(sector_bytes_ - within, out.size() - done);
      const RecordedSector& sector = slot.sector;
      if (!slot.recorded || sector.state == SectorState::unreadable) return false;
      if (sector.state == SectorState::data) {
        std::memcpy(out.data() + done, bytes_.data() + sector.at + within, count);
      } else if (sector.state == SectorState::filled) {
        std::memset(out.data() + done, sector.fill, count);
      } else {
        // The FAT and a folder are read a few bytes at a time: a sector is decoded once for them.
        if (decoded_index_ != index) {
          // Cleared before decoding, so a failed decode leaves decoded_ marked as holding no
          // sector and the next read decodes again.
          decoded_index_ = no_sector;
          if (!decoder_(sector, std::span(bytes_).subspan(sector.at, sector.length), decoded_)) return false;
          decoded_index_ = index;
        }
        std::memcpy(out.data() + done, decoded_.data() + within, count);
      }
      done += count;
    }
    return true;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::vector<Slot> slots_;
  std::uint32_t sector_bytes_;
  SectorDecoder decoder_;
  static constexpr std::size_t no_sector = ~std::size_t{0};
  mutable std::vector<std::uint8_t> decoded_;  // the encoded sector read last, if it decoded
  mutable std::size_t decoded_index_ = no_sector;  // its slot
};

// The index of the largest count; the first of equal ones.
template <std::size_t size>
std::size_t most_common(const std::array<std::uint32_t, size>& counts) {
  return static_cast<std::size_t>(std::max_element(counts.begin(), counts.end()) - counts.begin());
}

constexpr std::size_t track_count = 256 * 2;  // cylinders 0-255, heads 0-1

}  // namespace

ImageReader sector_image(std::vector<std::uint8_t> bytes, std::span<const RecordedSector> sectors, bool damaged,
                         SectorDecoder decoder) {
  std::array<std::uint32_t, largest_size_code + 1> by_size{};
  for (const RecordedSector& sector : sectors) {
    // Sectors with a size code past 6 or a head past 1 cast no vote.
    if (sector.size_code <= largest_size_code && sector.head <= 1) ++by_size[sector.size_code];
  }
  const auto size_code = static_cast<std::uint8_t>(most_common(by_size));
  // This is true only when every count is zero, that is, when no sector had a valid size and head.
  if (by_size[size_code] == 0) return ImageReader(nullptr, /*damaged=*/true);
  auto in_layout = [&](const RecordedSector& sector) { return sector.size_code == size_code && sector.head <= 1; };

  // Per track: how many sectors of the layout's size, and the lowest sector number.
  std::array<std::uint32_t, track_count> per_track{};
  std::array<std::uint8_t, track_count> lowest{};
  // Starting at 255, the highest sector number, lets std::min take each track's lowest.
  lowest.fill(255);
  unsigned cylinders = 0;
  unsigned heads = 1;
  for (const RecordedSector& sector : sectors) {
    if (!in_layout(sector)) continue;
    const std::size_t track = std::size_t{sector.cylinder} * 2 + sector.head;
    ++per_track[track];
    lowest[track] = std::min(lowest[track], sector.number);
    cylinders = std::max(cylinders, sector.cylinder + 1u);
    if (sector.head == 1) heads = 2;
  }
  std::array<std::uint32_t, 257> by_count{};
  std::array<std::uint32_t, 256> by_first{};
  for (std::size_t track = 0; track < track_count; ++track) {
    if (per_track[track] == 0) continue;
    ++by_count[std::min<std::uint32_t>(per_track[track], 256)];
    ++by_first[lowest[track]];
  }
  by_count[0] = 0;
  const std::size_t first = most_common(by_first);
  // Capped so that first + per_side stays within sector numbers 0 to 255: a first of 250 and a
  // common count of 9 give 6.
  const std::size_t per_side = std::min(most_common(by_count), 256 - first);

  const std::uint32_t sector_bytes = 128u << size_code;
  // Slots run cylinder by cylinder, head 0 then head 1, per_side slots a track; a place no sector
  // fills stays an unrecorded slot.
  std::vector<Slot> slots(std::size_t{cylinders} * heads * per_side);
  for (const RecordedSector& sector : sectors) {
    // Numbers below first, or per_side or more past it, are no part of the image.
    if (!in_layout(sector) || sector.number < first || sector.number - first >= per_side) continue;
    RecordedSector placed = sector;
    const std::uint64_t length = sector.state == SectorState::data ? sector_bytes : sector.length;
    // A sector whose bytes do not lie inside bytes, or an encoded one with no decoder, is placed
    // as unreadable, so a read of it fails instead of running past the buffer.
    if ((sector.state == SectorState::data || sector.state == SectorState::encoded) &&
        (sector.at > bytes.size() || bytes.size() - sector.at < length || (sector.state == SectorState::encoded && decoder == nullptr))) {
      placed.state = SectorState::unreadable;
    }
    // Cylinder 3, head 1, sector 5, with two heads, 9 sectors per side and first 1, lands at
    // (3*2+1)*9+4 = 67.
    Slot& slot = slots[(std::size_t{sector.cylinder} * heads + sector.head) * per_side + (sector.number - first)];
    // A sector recorded twice: the first readable copy counts.
    if (slot.recorded && (slot.sector.state != SectorState::unreadable || placed.state == SectorState::unreadable)) continue;
    slot = Slot{placed, true};
  }
  // Any unrecorded or unreadable slot marks the whole image damaged, on top of the container's own
  // damage.
  for (const Slot& slot : slots) damaged = damaged || !slot.recorded || slot.sector.state == SectorState::unreadable;
  return ImageReader(std::make_unique<SectorBacking>(std::move(bytes), std::move(slots), sector_bytes, decoder), damaged);
}

}  // namespace talvor
