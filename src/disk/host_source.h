#pragma once
// The host's folders (Linux) as a disk source.
//
// - Each entry's name is its 8.3 alias (short_names.h), made per folder from the host names
//   sorted by their bytes; the entries come in that order, so the same folder always lists the
//   same way. Its long name is the host name's bytes (d_name).
// - Attribute byte: a folder gives 16; a regular file 32 (archive), plus 1 when its owner may
//   not write it; a name that begins with "." adds 2 (hidden). Devices, FIFOs and sockets are
//   system files (4). Symbolic links are not followed: a link to a regular file is listed as
//   that file, a link to a folder or to nothing is left out, so no walk can loop through one.
// - Date and time: the modification time in local time, packed; before 1980 it becomes
//   1 January 1980, after 2107 31 December 2107; as wall-clock time, the local modification
//   time to the second, not clamped. Size: the whole byte size, 64 bits (0 for a folder).
// - A folder's handle is its device and inode, with its place among its parent's subfolders.
//   A subfolder is opened within its open parent (openat, no link followed), so the depth of
//   a walk is limited by nothing but the tree, not by the system's path length. The folders on
//   the way down stay open up to a window of a few dozen; an older one is closed, and opened
//   again from its child ("..") when the walk comes back to it, checked to be the same folder.
// - A folder that exists but cannot be opened or read (no permission, an I/O error), or that
//   is no longer the folder listed when the walk comes back to it (its subfolders not yet
//   walked are out of reach), is counted once in read_problems().unreadable_folders; one that
//   does not exist is not. So is a folder a walk meets a second time (a bind mount shows one
//   folder in two places, or inside itself), which is not walked again.
//
// Make a fresh source for every walk, so a changed disk is read afresh.

#include <sys/types.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "text/codepage.h"
#include "disk/disk_source.h"

namespace talvor {

// path as the host names it: "\" becomes "/", "" the current folder ".".
std::string host_folder_path(std::string_view path);
// The length of the longest beginning of path, ended before a "\" or "/" or at the end, that
// names a host folder as written (host_folder_path); npos when none does, not even "" (the current
// folder).
std::size_t host_folder_prefix(std::string_view path);
// The names of path separated by "\" or "/", empty ones left out.
std::vector<std::string> path_parts(std::string_view path);

class HostSource : public DiskSource {
 public:
  // path: the host folder the walk starts in, as the host names it (a link is followed there;
  // start_below() may go further down by aliases); "" is the current folder. code_page is not
  // owned and must outlive the source.
  explicit HostSource(std::string path, const CodePage& code_page = active_code_page());
  ~HostSource() override;

  void repeated_folder(const FolderHandle& folder) override;
  // The regular file of entry (by its host name) in the folder open last; a link is followed.
  ImageReader open_file(const ListedEntry& entry) override;

 protected:
  bool list_folder(const FolderHandle& folder, bool is_start, std::vector<ListedEntry>& entries) override;
  void leave_folder() override;
  void step_below(const FolderHandle& folder) override;

 private:
  // One open folder on the way down.
  struct Level {
    int fd = -1;  // -1: closed to keep the window, or lost
    FolderHandle folder;
    std::vector<std::string> subfolders;  // host names of the listing's subfolders, by reach
  };
  struct Item;  // one entry with its host name

  // Reads the open folder fd into entries; false when it cannot be read at all.
  bool read_entries(int fd, const FolderHandle& folder, Level& level, std::vector<ListedEntry>& entries);
  void mark_unreadable(const FolderHandle& folder);

  // Opens the start folder: path_, then the names of start_way_ one within the other.
  int open_start();

  std::string path_;
  std::vector<std::string> start_way_;  // host names below path_ to the start folder
  const CodePage& code_page_;
  std::vector<Level> levels_;    // the open folders, the start first
  std::size_t lowest_open_ = 0;  // the levels from here up have their descriptor open
  std::set<std::pair<std::uint64_t, std::uint64_t>> unreadable_;  // device and inode
  std::vector<Item> items_;      // reused for every folder
};

}  // namespace talvor
