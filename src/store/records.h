#pragma once
// The records of the index: one FileEntry per catalogued file, one DirectoryRecord per catalogued disk.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "store/fixed_string.h"

namespace talvor {

inline constexpr std::size_t name_width = 8;
inline constexpr std::size_t ext_width = 3;
inline constexpr std::size_t code_width = 3;
inline constexpr std::size_t key_width = name_width + ext_width + code_width;  // 14
inline constexpr std::size_t description_width = 40;

// The 14-character entry key: name (8) + extension (3) + directory code (3), blank padded.
using EntryKey = std::array<char, key_width>;

// A modification time as the disk's clock showed it: local wall-clock fields, no time zone;
// year 0: unknown.
struct WallClock {
  std::int16_t year = 0;
  std::uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool known() const { return year != 0; }
  bool operator==(const WallClock&) const = default;
};

// A DOS packed date and time, as an index file holds an entry's.
struct DosDateTime {
  std::uint16_t date = 0;  // bits 0-4 day, 5-8 month, 9-15 years since 1980
  std::uint16_t time = 0;  // bits 0-4 seconds / 2, 5-10 minutes, 11-15 hours
};
// The first and the last moment a packed date and time can hold.
inline constexpr DosDateTime earliest_dos_date_time{static_cast<std::uint16_t>(1 << 5 | 1), 0};
inline constexpr DosDateTime latest_dos_date_time{static_cast<std::uint16_t>(127 << 9 | 12 << 5 | 31),
                                                  static_cast<std::uint16_t>(23 << 11 | 59 << 5 | 29)};
// The packed date of the day a known wall clock shows, as a scan writes it: before 1980 the
// first day a packed date can hold, after 2107 the last.
constexpr std::uint16_t dos_date_of(const WallClock& when) {
  if (when.year < 1980) return earliest_dos_date_time.date;
  if (when.year > 2107) return latest_dos_date_time.date;
  return static_cast<std::uint16_t>((when.year - 1980) << 9 | when.month << 5 | when.day);
}

// One catalogued file. 32 bytes; a store of a million entries needs about 32 MB.
struct FileEntry {
  std::int64_t size_k = 0;                  // size in K, rounded up; an 8 TiB file is 8589934592
  FileEntry* next = nullptr;                // next record of the list the entry is in
  std::array<std::uint8_t, 2> date = {};    // DOS packed date: low byte, high byte
  EntryKey key = {};                        // name, ext, dir_code side by side

  std::string_view name() const { return {key.data(), name_width}; }
  std::string_view ext() const { return {key.data() + name_width, ext_width}; }
  std::string_view dir_code() const { return {key.data() + name_width + ext_width, code_width}; }
  char* name_bytes() { return key.data(); }
  char* ext_bytes() { return key.data() + name_width; }
  char* dir_code_bytes() { return key.data() + name_width + ext_width; }
};

// One catalogued directory (a disk).
struct DirectoryRecord {
  DirectoryRecord* next = nullptr;
  FixedString<code_width> code;               // as typed (padded, upper case) or as read from a file
  FixedString<description_width> description;
  std::int64_t total_k = 0;
  std::int64_t file_count = 0;
};
static_assert(sizeof(FileEntry) <= 32, "a million entries must fit in 32 MB");

// An entry's size in K from its size in bytes: rounded up, a remainder of one byte or more
// adds 1 (the same as rounding the low 16 bits up and adding 64K per unit of the rest).
constexpr std::int64_t size_k_of(std::uint64_t bytes) {
  return static_cast<std::int64_t>(bytes / 1024 + (bytes % 1024 != 0 ? 1 : 0));
}

// Key order: byte by byte as unsigned values. Compared as two words, bytes 0-7 and then 6-13
// (bytes 6 and 7 are equal by then): walks of the file list and the pairing of a companion's
// lines compare a key at every step, and this beats a call of memcmp.
inline int compare_keys(const EntryKey& a, const EntryKey& b) {
  auto word = [](const char* at) {  // eight bytes as a number that orders as the bytes do
    std::uint64_t value = 0;
    std::memcpy(&value, at, sizeof value);
    if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
    return value;
  };
  const std::uint64_t a_high = word(a.data());
  const std::uint64_t b_high = word(b.data());
  if (a_high != b_high) return a_high < b_high ? -1 : 1;
  const std::uint64_t a_low = word(a.data() + key_width - sizeof a_low);
  const std::uint64_t b_low = word(b.data() + key_width - sizeof b_low);
  return a_low == b_low ? 0 : a_low < b_low ? -1 : 1;
}
// Name and extension order, the code left out: byte by byte as unsigned values. Copies of one
// file on several disks compare equal.
int compare_name_ext(const FileEntry& a, const FileEntry& b);
// What tells copies of one name apart: the size in K, then the packed date.
inline std::pair<std::int64_t, int> size_and_date(const FileEntry& e) { return {e.size_k, e.date[1] << 8 | e.date[0]}; }
// Code order: byte by byte as unsigned values; a proper prefix sorts first.
int compare_codes(std::string_view a, std::string_view b);

}  // namespace talvor
