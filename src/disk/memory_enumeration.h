#pragma once
// An in-memory tree (memory_source.h) behind the DOS-style enumeration, for the tests and
// benchmarks that scan through it. Its root folder is named by the root path given, letters
// a to z without regard to case.

#include <string>
#include <string_view>

#include "disk/memory_source.h"
#include "disk/source_enumeration.h"

namespace talvor {

class MemoryEnumeration : public SourceEnumeration {
 public:
  // root: the path that names the tree's root folder ("A:", as a scan without INDEX walks).
  explicit MemoryEnumeration(std::string root = "A:");

  // As MemorySource's.
  bool add(std::string_view folder, std::string_view name, std::uint8_t attribute, std::uint64_t size = 0,
           std::uint16_t date = 0) {
    return tree_.add(folder, name, attribute, size, date);
  }
  bool add_file(std::string_view folder, std::string_view name, std::uint64_t size, std::uint16_t date = 0) {
    return tree_.add_file(folder, name, size, date);
  }
  bool add_folder(std::string_view folder, std::string_view name) { return tree_.add_folder(folder, name); }
  void make_unreadable(std::string_view folder) { tree_.make_unreadable(folder); }

 private:
  MemoryEnumeration(std::unique_ptr<MemorySource> tree, std::string root);

  MemorySource& tree_;  // owned by the base
};

}  // namespace talvor
