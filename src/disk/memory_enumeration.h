#pragma once
// A folder tree held in memory behind the DOS-style enumeration, for tests and benchmarks.
// Entries are given as a DOS disk would hold them: raw 8.3 names (any bytes, bit 7 included),
// attribute bytes, sizes and packed dates; each folder lists them in the order they were added.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "disk/dos_enumeration.h"

namespace talvor {

class MemoryEnumeration : public DosEnumeration {
 public:
  // root: the path that names the tree's root folder ("A:", as a scan without INDEX walks).
  explicit MemoryEnumeration(std::string root = "A:") : root_(std::move(root)) { folders_.emplace("", Folder{}); }

  // Adds an entry at the end of a folder's listing. folder is the path below the root with
  // parts separated by "\" ("" is the root); paths compare without regard to case. An entry
  // with the directory bit also makes an empty folder of that name. Returns false, adding
  // nothing, when the folder does not exist.
  bool add(std::string_view folder, std::string_view name, std::uint8_t attribute, std::uint64_t size = 0,
           std::uint16_t date = 0);
  bool add_file(std::string_view folder, std::string_view name, std::uint64_t size, std::uint16_t date = 0) {
    return add(folder, name, attribute_archive, size, date);
  }
  bool add_folder(std::string_view folder, std::string_view name) { return add(folder, name, attribute_directory); }
  // From now on the folder cannot be read: find first in it fails.
  void make_unreadable(std::string_view folder);

 protected:
  bool list_folder(std::string_view folder, std::vector<FoundEntry>& entries) override;

 private:
  struct Folder {
    std::vector<FoundEntry> entries;
    bool readable = true;
  };

  std::string root_;
  std::unordered_map<std::string, Folder> folders_;  // by path below the root, upper case
};

}  // namespace talvor
