#pragma once
// VFAT long names: the entries with attribute 0x0F that stand before a short entry, read the way
// DOS and mtools read them.
//
// Each entry holds an ordinal in byte 0 (1 to 20; 0x40 marks the entry stored first, which
// holds the end of the name), 13 UTF-16 little-endian units (bytes 1-10, 14-25, 28-31) and in
// byte 13 the checksum of the 11 name bytes of its short entry. A chain is taken only when its
// ordinals run N, N-1 .. 1 without a gap, all its entries carry one checksum, and that checksum
// is the short entry's; the name ends at a unit 0x0000 in the entry stored first (or fills
// its entries), 255 units at most. Anything else (a
// gap, a checksum that differs, another entry in between: a deleted entry, a volume label) drops
// the chain, and the short entry keeps its 8.3 name.

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace talvor {

// The rotate-right-and-add checksum of a short entry's 11 name bytes, as the long-name entries
// before it record it.
std::uint8_t short_name_checksum(std::span<const std::uint8_t> name11);

// The long-name entries met so far in one folder, in directory order.
class LongNameChain {
 public:
  // A long-name entry (32 bytes, attribute 0x0F, not deleted): starts a chain, goes on with it,
  // or breaks it.
  void add(std::span<const std::uint8_t> entry);
  // An entry that is neither a long-name entry nor a short entry a chain may belong to (a
  // deleted entry, a volume label) drops the chain.
  void drop() { expected_ = -1; }
  // For the short entry (32 bytes) that follows: appends its long name in UTF-8 to out when
  // the chain belongs to it and holds a name a long name may be (disk_names.h); true then.
  // The chain is dropped either way.
  [[nodiscard]] bool finish(std::span<const std::uint8_t> short_entry, std::string& out);

 private:
  static constexpr int most_entries = 20;  // 20 x 13 units hold the longest name, 255
  static constexpr int units_per_entry = 13;

  std::array<char16_t, most_entries * units_per_entry> units_{};
  int entries_ = 0;     // N: the ordinal of the entry stored first
  std::size_t length_ = 0;  // units up to the end the entry stored first gives
  int expected_ = -1;   // the ordinal expected next; 0 when the chain is whole, -1 without one
  std::uint8_t checksum_ = 0;
};

}  // namespace talvor
