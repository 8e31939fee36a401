#pragma once
// Folder enumeration in the DOS manner. A transfer area is made current; find first takes a
// pattern ("FOLDER\*.*", "*.INX") and an attribute mask and fills the current area with the
// first match; find next continues the search whose state lies in the current area. Each match
// carries the attribute byte, the packed time and date, the size and the 8.3 name. The size
// field holds 32 bits as DOS gives them; a host file of 4 GiB or more has the high 32 bits of
// its size kept among the area's reserved bytes, so file_size() gives the whole 64-bit size.
//
// DosEnumeration holds the search machinery; a subclass supplies the folders' listings. The
// ones in use list them from a disk source by handle (source_enumeration.h); a scan walks a
// source directly (disk_walk.h), without any of this.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "disk/found_entry.h"

namespace talvor {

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

// Whether an 8.3 name matches a DOS name pattern such as "*.*", "*.INX" or "A?C.TXT":
// both are laid out as 8 + 3 characters, "*" fills the rest of its part with "?", "?" matches
// any character (a blank too), letters match without regard to case.
bool matches_name_pattern(std::string_view pattern, std::string_view name);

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
