#pragma once
// What every disk source gives for one entry of a folder, in the DOS manner: the attribute
// byte, the packed time and date, the size and the 8.3 name; besides, the name as the disk
// holds it and the modification time to the second; and what a walk of a disk could not read.

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "store/records.h"

namespace talvor {

inline constexpr std::uint8_t attribute_read_only = 0x01;
inline constexpr std::uint8_t attribute_hidden = 0x02;
inline constexpr std::uint8_t attribute_system = 0x04;
inline constexpr std::uint8_t attribute_volume = 0x08;
inline constexpr std::uint8_t attribute_directory = 0x10;
inline constexpr std::uint8_t attribute_archive = 0x20;

inline constexpr std::size_t short_name_length = 12;  // NAME.EXT

// One entry of a folder as a source lists it.
struct FoundEntry {
  std::uint8_t attribute = 0;
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  std::uint64_t size = 0;  // in bytes; a FAT file's fits in 32 bits, a host file's may not
  std::uint8_t name_length = 0;
  std::array<char, short_name_length> name{};  // NAME.EXT, code-page bytes
  // The name as the disk holds it (UTF-8 where the disk's name is Unicode; a host name's bytes
  // as the file system gives them). Never empty for an entry a walk reports; an image's long
  // names never hold NUL or "/" (disk_names.h).
  std::string long_name;
  WallClock modified;

  std::string_view name_text() const { return {name.data(), name_length}; }
  // Keeps the first 12 bytes of text.
  void set_name(std::string_view text);
};

// The wall-clock fields of a DOS date and time word, as stored (seconds = 2 x the field).
// Unknown for a date of 0 or with a month or day out of range; a time out of range is
// taken as 00:00:00.
// Inline: every entry of a FAT disk goes through it.
inline WallClock dos_wall_time(std::uint16_t date, std::uint16_t time) {
  WallClock when;
  const unsigned month = date >> 5 & 15;
  const unsigned day = date & 31;
  if (month < 1 || month > 12 || day < 1) return when;
  when.year = static_cast<std::int16_t>(1980 + (date >> 9));
  when.month = static_cast<std::uint8_t>(month);
  when.day = static_cast<std::uint8_t>(day);
  const unsigned hour = time >> 11;
  const unsigned minute = time >> 5 & 63;
  const unsigned second = (time & 31) * 2;
  if (hour < 24 && minute < 60 && second < 60) {
    when.hour = static_cast<std::uint8_t>(hour);
    when.minute = static_cast<std::uint8_t>(minute);
    when.second = static_cast<std::uint8_t>(second);
  }
  return when;
}
// The local time of t, to the second; unknown when its year is not 1 to 32767.
WallClock local_wall_time(std::time_t t);

// The local time of t, packed; before 1980 it is 1 January 1980 00:00, after 2107 it is
// 31 December 2107 23:59:58.
DosDateTime pack_dos_date_time(std::time_t t);

// What a walk could not read, for the scanner to report after its totals line. A source sets
// these as it lists folders; the disk itself missing (no such path) is none of them.
struct ReadProblems {
  std::int64_t unreadable_folders = 0;  // folders that exist but could not be opened or read
  bool damaged = false;                 // the disk's structures are damaged: only the sound part was read
  bool not_a_disk = false;              // a file that holds no file system this program reads
  std::int64_t damaged_archives = 0;    // archives whose members were listed as far as readable
  std::int64_t locked_archives = 0;     // archives whose listing needs a password
  // The folder the walk starts in is not there or could not be opened (a missing path, a
  // folder of an image that the image does not hold): nothing of the disk was read. An empty
  // disk is read.
  bool no_start = false;
};

}  // namespace talvor
