#pragma once
// The DOS-style enumeration of the host's folders (Linux).
//
// - A folder part of a pattern is a host path, absolute or relative, in which "/" and "\" both
//   separate the parts. A part that names no host folder as written is looked up among its
//   parent's aliases (without regard to case), so a walk can go down by the names it was given.
// - Each entry's name is its 8.3 alias (short_names.h); the entries of a folder come in
//   ascending byte order of their host names, so the same folder always lists the same way.
// - Attribute byte: a folder gives 16; a regular file 32 (archive), plus 1 when its owner may
//   not write it; a name that begins with "." adds 2 (hidden). Devices, FIFOs and sockets are
//   system files (4). Symbolic links are not followed: a link to a regular file is listed as
//   that file, a link to a folder or to nothing is left out, so no walk can loop.
// - Date and time: the modification time in local time, packed; before 1980 it becomes
//   1 January 1980, after 2107 31 December 2107. Size: the whole byte size, 64 bits (0 for
//   a folder).
// - A folder that cannot be found or read gives no entries: find first fails. One that exists
//   but cannot be opened or read (no permission, an I/O error) is counted once in
//   read_problems().unreadable_folders; a path that does not exist is not.
// - A folder is opened relative to its open parent (openat), so the depth of a walk is limited
//   by nothing but the tree, not by the system's path length. The folders on the way down stay
//   open; beyond a few dozen the uppermost are closed and opened again when needed.
//
// One enumeration remembers the host folder behind every folder alias it has listed; make a
// fresh one for every walk, so a changed disk is read afresh.

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "text/codepage.h"
#include "disk/dos_enumeration.h"

namespace talvor {

class HostEnumeration : public DosEnumeration {
 public:
  // code_page is not owned and must outlive the enumeration.
  explicit HostEnumeration(const CodePage& code_page = active_code_page()) : code_page_(code_page) {}
  ~HostEnumeration() override;

 protected:
  bool list_folder(std::string_view folder, std::vector<FoundEntry>& entries) override;

 private:
  // Where a folder is on the host: a host path (a folder named as the host names it), or a name
  // within its parent folder.
  struct HostFolder {
    std::string parent;    // the parent's key, when not by_path
    std::string name;      // the host name within the parent, or the host path
    bool by_path = false;
  };
  struct OpenFolder {
    std::string key;
    int fd;
  };
  struct Item;  // one entry with its host name

  // The host folder of a folder part; false when it names no folder.
  bool resolve(std::string_view folder);
  // An open descriptor of the resolved folder, owned by the open stack; -1 with errno set.
  int open_folder(const std::string& key);
  // Reads the folder's entries; counts it as unreadable when it exists but cannot be read.
  bool read_folder(const std::string& key, std::vector<Item>& items);
  void mark_unreadable(const std::string& key);

  const CodePage& code_page_;
  // Folder path as listed ("ROOT\SUB~1") → where it is ("sub folder" within "ROOT").
  std::unordered_map<std::string, HostFolder> folders_;
  // The open folders of the way down, outermost first.
  std::vector<OpenFolder> open_;
  std::unordered_set<std::string> unreadable_;
};

}  // namespace talvor
