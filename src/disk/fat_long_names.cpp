#include "disk/fat_long_names.h"

#include "disk/disk_names.h"

namespace talvor {
namespace {

constexpr std::uint8_t last_entry_flag = 0x40;
constexpr std::size_t checksum_offset = 13;
constexpr std::size_t longest_name = 255;
// Where an entry's 13 units lie: 5 from byte 1, 6 from byte 14, 2 from byte 28.
constexpr std::array<std::size_t, 13> unit_offsets = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

}  // namespace

std::uint8_t short_name_checksum(std::span<const std::uint8_t> name11) {
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < 11 && i < name11.size(); ++i) {
    sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + name11[i]);
  }
  return sum;
}

void LongNameChain::add(std::span<const std::uint8_t> entry) {
  if (entry.size() < 32) return drop();
  const std::uint8_t ordinal_byte = entry[0];
  const int ordinal = ordinal_byte & 0x1F;
  // Only the ordinal and the last-entry flag may be set.
  const bool well_formed = (ordinal_byte & ~(last_entry_flag | 0x1F)) == 0 && ordinal >= 1 && ordinal <= most_entries;
  if (!well_formed) return drop();
  const std::size_t first = static_cast<std::size_t>(ordinal - 1) * units_per_entry;
  if ((ordinal_byte & last_entry_flag) != 0) {
    entries_ = ordinal;
    checksum_ = entry[checksum_offset];
    // The entry stored first holds the end of the name: a unit 0x0000, or none when the name
    // fills it.
    length_ = first + units_per_entry;
    for (std::size_t i = 0; i < unit_offsets.size(); ++i) {
      if ((entry[unit_offsets[i]] | entry[unit_offsets[i] + 1]) == 0) {
        length_ = first + i;
        break;
      }
    }
  } else if (expected_ <= 0 || ordinal != expected_ || entry[checksum_offset] != checksum_) {
    return drop();  // a gap, an entry of another chain, or one after a whole chain
  }
  // entry holds 32 bytes: every offset lies inside.
  for (std::size_t i = 0; i < unit_offsets.size(); ++i) {
    units_[first + i] = static_cast<char16_t>(entry[unit_offsets[i]] | entry[unit_offsets[i] + 1] << 8);
  }
  expected_ = ordinal - 1;
}

bool LongNameChain::finish(std::span<const std::uint8_t> short_entry, std::string& out) {
  const bool whole = expected_ == 0 && short_entry.size() >= 11 && short_name_checksum(short_entry) == checksum_;
  drop();
  if (!whole) return false;
  // A unit 0x0000 in an earlier entry is a NUL inside the name, which no long name holds.
  if (length_ > longest_name) return false;
  return append_utf16_name(std::span<const char16_t>(units_.data(), length_), out);
}

}  // namespace talvor
