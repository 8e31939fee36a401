#pragma once
// The DOS-style enumeration over a disk source, for the scanner that still names folders by
// path patterns. A pattern's folder part is the root path given (the path that names the
// source's start folder), then the 8.3 names of subfolders, separated by "\" (or "/"), letters
// a to z matched without regard to case. The folder is reached by handles from the start
// folder: the folders of the last search's way stay open with their listings, so a walk that
// goes down by one folder at a time lists each folder once and looks up one name.
//
// A subfolder reached by another way than the one it was first listed by (a loop, a folder two
// entries share) is not listed again; the source records it (DiskSource::repeated_folder).

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "disk/disk_source.h"
#include "disk/disk_walk.h"
#include "disk/dos_enumeration.h"

namespace talvor {

inline bool is_separator(char c) { return c == '\\' || c == '/'; }

class SourceEnumeration : public DosEnumeration {
 public:
  // Takes ownership of source (may be null: nothing is found). root_case_blind: the root path
  // too is compared without regard to the case of a to z.
  SourceEnumeration(std::unique_ptr<DiskSource> source, std::string root, bool root_case_blind = false);
  ~SourceEnumeration() override;

 protected:
  bool list_folder(std::string_view folder, std::vector<FoundEntry>& entries) override;

  // Lists the folder that rest names below the start folder: 8.3 names, each after a "\" or
  // "/" (the first may stand without), empty ones left out. False when there is none or it
  // cannot be read.
  bool list_below(std::string_view rest, std::vector<FoundEntry>& entries);
  // Takes source in place of the one held, whose folders are closed; its problems are kept.
  void use_source(std::unique_ptr<DiskSource> source, std::string root);
  bool has_source() const { return source_ != nullptr; }
  const std::string& root() const { return root_; }
  DiskSource& source() { return *source_; }

 private:
  // One open folder of the way: its handle, its place in its parent's listing, its listing,
  // and where its name ends in last_rest_.
  struct Level {
    FolderHandle folder;
    std::size_t position = 0;
    std::vector<ListedEntry> entries;
    std::size_t end = 0;
  };
  void close_to(std::size_t depth);
  void take_problems();

  std::unique_ptr<DiskSource> source_;
  std::string root_;
  bool root_case_blind_;
  std::vector<Level> open_;  // the start folder first
  std::string last_rest_;    // what named the last folder listed, below the start
  FolderGuard guard_;
  ReadProblems earlier_;  // of the sources given up
};

}  // namespace talvor
