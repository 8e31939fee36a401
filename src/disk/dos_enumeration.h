#pragma once
// Folder enumeration in the DOS manner. A transfer area is made current; find first takes a
// pattern ("FOLDER\*.*", "*.INX") and an attribute mask and fills the current area with the
// first match; find next continues the search whose state lies in the current area. Each match
// carries the attribute byte, the packed time and date, the size and the 8.3 name. The size
// field holds 32 bits as DOS gives them; a host file of 4 GiB or more has the high 32 bits of
// its size kept among the area's reserved bytes, so file_size() gives the whole 64-bit size.
//
// DosEnumeration holds the search machinery; a source supplies the folders' listings: the host
// file system (host_enumeration.h), a FAT volume (fat_enumeration.h), an ISO 9660 volume
// (iso_enumeration.h) or an in-memory tree (memory_enumeration.h); disk_source.h chooses one.

#include <array>
#include <cstdint>
#include <ctime>
#include <string_view>
#include <vector>

namespace talvor {

inline constexpr std::uint8_t attribute_read_only = 0x01;
inline constexpr std::uint8_t attribute_hidden = 0x02;
inline constexpr std::uint8_t attribute_system = 0x04;
inline constexpr std::uint8_t attribute_volume = 0x08;
inline constexpr std::uint8_t attribute_directory = 0x10;
inline constexpr std::uint8_t attribute_archive = 0x20;

inline constexpr std::size_t short_name_length = 12;  // NAME.EXT

// The record a search fills, in the DOS layout of 43 bytes. Numbers are stored low byte first.
struct TransferArea {
  // The search's state, kept by the enumeration; bytes 8-11 hold the high 32 bits of the size.
  std::array<std::uint8_t, 21> reserved{};
  std::uint8_t attribute = 0;
  std::array<std::uint8_t, 2> time{};
  std::array<std::uint8_t, 2> date{};
  std::array<std::uint8_t, 4> size{};       // the low 32 bits: low 16 bits, then high 16 bits
  // NAME.EXT ended by a zero byte; the bytes behind the zero are left from earlier matches.
  std::array<char, short_name_length + 1> name{};

  // The whole size: the size field and the high 32 bits among the reserved bytes.
  std::uint64_t file_size() const;
  std::uint16_t packed_date() const { return static_cast<std::uint16_t>(date[0] | date[1] << 8); }
  std::uint16_t packed_time() const { return static_cast<std::uint16_t>(time[0] | time[1] << 8); }
  // The name up to its zero byte.
  std::string_view name_text() const;
};
static_assert(sizeof(TransferArea) == 43, "the DOS transfer area is 43 bytes");

// One entry of a folder as a source lists it.
struct FoundEntry {
  std::uint8_t attribute = 0;
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  std::uint64_t size = 0;  // in bytes; a FAT file's fits in 32 bits, a host file's may not
  std::uint8_t name_length = 0;
  std::array<char, short_name_length> name{};  // NAME.EXT, code-page bytes

  std::string_view name_text() const { return {name.data(), name_length}; }
  // Keeps the first 12 bytes of text.
  void set_name(std::string_view text);
};

// A DOS packed date and time.
struct DosDateTime {
  std::uint16_t date = 0;  // bits 0-4 day, 5-8 month, 9-15 years since 1980
  std::uint16_t time = 0;  // bits 0-4 seconds / 2, 5-10 minutes, 11-15 hours
};
// The local time of t, packed; before 1980 it is 1 January 1980 00:00, after 2107 it is
// 31 December 2107 23:59:58.
DosDateTime pack_dos_date_time(std::time_t t);

// Whether an 8.3 name matches a DOS name pattern such as "*.*", "*.INX" or "A?C.TXT":
// both are laid out as 8 + 3 characters, "*" fills the rest of its part with "?", "?" matches
// any character (a blank too), letters match without regard to case.
bool matches_name_pattern(std::string_view pattern, std::string_view name);

// What a walk could not read, for the scanner to report after its totals line. A source sets
// these as it lists folders; the disk itself missing (no such path) is none of them.
struct ReadProblems {
  std::int64_t unreadable_folders = 0;  // folders that exist but could not be opened or read
  bool damaged = false;                 // the disk's structures are damaged: only the sound part was read
  bool not_a_disk = false;              // a file that holds no file system this program reads
};

class DosEnumeration {
 public:
  DosEnumeration() = default;
  virtual ~DosEnumeration() = default;
  DosEnumeration(const DosEnumeration&) = delete;
  DosEnumeration& operator=(const DosEnumeration&) = delete;

  // Makes area the current transfer area. Not owned; it must outlive the searches made in it.
  void set_transfer_area(TransferArea& area) { current_ = &area; }

  // Starts a search: pattern is a folder, "\" (or "/") and a name pattern; without a
  // separator the folder is the current one. Under the DOS rules a match is any entry of the
  // folder whose name matches the name pattern and whose hidden, system, volume and directory
  // bits are all in mask (read-only and archive never exclude). Fills the current area and
  // returns true, or returns false when nothing matches or the folder cannot be found or read.
  [[nodiscard]] bool find_first(std::string_view pattern, std::uint8_t mask);
  // Continues the search whose state lies in the current area; false at its end (the search is
  // then over) or when the area holds no search of this enumeration.
  [[nodiscard]] bool find_next();

  const ReadProblems& read_problems() const { return problems_; }

 protected:
  // Fills entries (given empty) with the folder's entries in the source's order; "." and ".."
  // as the disk holds them (a FAT subfolder) or not at all. folder is the pattern's folder part
  // as given ("" for the current folder).
  // Returns false when the folder cannot be found or read.
  virtual bool list_folder(std::string_view folder, std::vector<FoundEntry>& entries) = 0;

  ReadProblems problems_;

 private:
  struct Search {
    std::vector<FoundEntry> entries;
    std::size_t next = 0;
    std::array<char, 11> wanted{};  // the name pattern laid out as 8 + 3 characters
    std::uint8_t mask = 0;
    std::uint32_t serial = 0;  // 0: the slot is free
  };

  Search* search_in(const TransferArea& area);
  bool deliver(Search& search);
  void end_search(Search& search);

  std::vector<Search> searches_;
  TransferArea* current_ = nullptr;
  std::uint32_t last_serial_ = 0;
};

}  // namespace talvor
