#pragma once
// A folder tree held in memory as a disk source, for tests and benchmarks. Entries are given
// as a DOS disk would hold them: raw 8.3 names (any bytes, bit 7 included), attribute bytes,
// sizes and packed dates; each folder lists them in the order they were added. An entry's long
// name is its 8.3 name unless one is given; its wall-clock time is unknown. A folder's handle
// is its node number; the root is the start folder.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "disk/disk_source.h"

namespace talvor {

class MemorySource : public DiskSource {
 public:
  MemorySource();

  // Adds an entry at the end of a folder's listing, its long name long_name (empty: name).
  // folder is the path below the root with parts separated by "\" ("" is the root), each part
  // the name of a subfolder entry, letters a to z without regard to case, the first of equal
  // names taken. An entry with the directory bit also makes an empty folder. Returns false,
  // adding nothing, when the folder does not exist.
  bool add(std::string_view folder, std::string_view name, std::uint8_t attribute, std::uint64_t size = 0,
           std::uint16_t date = 0, std::string_view long_name = {});
  bool add_file(std::string_view folder, std::string_view name, std::uint64_t size, std::uint16_t date = 0) {
    return add(folder, name, attribute_archive, size, date);
  }
  bool add_folder(std::string_view folder, std::string_view name) { return add(folder, name, attribute_directory); }
  // From now on the folder cannot be opened (nothing is counted: a test states what it needs).
  void make_unreadable(std::string_view folder);
  // Adds an entry to the folder with handle folder (a handle this source gave); the handle
  // of a folder entry added, else the folder's own. Builds deep trees without paths.
  FolderHandle add_to(const FolderHandle& folder, std::string_view name, std::uint8_t attribute, std::uint64_t size = 0,
                      std::string_view long_name = {});

 protected:
  bool list_folder(const FolderHandle& folder, bool is_start, std::vector<ListedEntry>& entries) override;

 private:
  struct Node {
    std::vector<ListedEntry> entries;
    bool readable = true;
  };
  std::optional<std::size_t> find(std::string_view folder) const;

  std::vector<Node> nodes_;  // the root first
};

}  // namespace talvor
