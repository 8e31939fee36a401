#pragma once
// A disk as a walk reads it: folders listed by their own handles, never by a path.
//
// A source knows the handle of the folder a walk starts in. Opening a folder lists its entries
// in the source's order, each subfolder's entry carrying the subfolder's handle, so a walk goes
// down by handles from the start and never looks a path up again. Opened folders nest: the
// folder opened is the start folder, or a subfolder of the folder opened last and not yet
// closed; close_folder() closes that one. A source that must hold something per open folder
// (an open descriptor of a host folder) holds it from open to close.
//
// open_disk() chooses the source from the disk path (INDEX):
//
//   FOLDER               a host folder (host_source.h), as "A:" or "/media/stick"
//   IMAGE                a regular file or block device holding a FAT volume, a whole disk
//                        with an MBR partition table (its first FAT partition) or an ISO 9660
//                        volume, recognised by its content, not its name; or such a disk
//                        in a container (container.h): ImageDisk, TeleDisk, CopyQM, VHD, raw
//                        CD sectors or their CUE sheet, a zip or gzip file holding one image
//   IMAGE@N              partition N (1 to 4) of the MBR partition table of IMAGE
//   IMAGE\FOLDER\...     only that folder of the image and what lies below it (IMAGE/FOLDER
//                        alike)
//
// The image part is the path up to its first "\", or up to an earlier "/" where the path so
// far names a file or a block device (IMAGE@N included); after it "\" and "/" both separate
// folders (empty names left out). A file or device that holds none of these gives a source
// without a start folder that reports not_a_disk; one that cannot be opened reports one
// unreadable folder. A damaged container reports damaged, with what of its disk can be read.
// A path that names nothing is a host folder that is missing: an empty walk, as a drive
// without a disk. The ISO 9660 volume of a CD image with a partition table may stand in a
// partition too (IMAGE@N, or the first partition holding one).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disk/found_entry.h"
#include "disk/image_reader.h"

namespace talvor {

// How a source finds a folder again.
struct FolderHandle {
  // What tells the folder apart from every other of its disk: the first cluster (FAT), the
  // extent's first sector (ISO), the inode and the device (host), the node (in-memory tree).
  std::uint64_t identity = 0;
  std::uint64_t device = 0;
  // What the source needs besides to reach it: the extent's length in bytes (ISO), the
  // folder's place among its parent's subfolders (host).
  std::uint64_t reach = 0;

  bool same_folder(const FolderHandle& other) const { return identity == other.identity && device == other.device; }
};

// One entry of a listing; an entry with the directory bit carries its folder's handle.
struct ListedEntry {
  FoundEntry found;
  FolderHandle folder;
};

class DiskSource {
 public:
  DiskSource() = default;
  virtual ~DiskSource() = default;
  DiskSource(const DiskSource&) = delete;
  DiskSource& operator=(const DiskSource&) = delete;

  // The folder a walk starts in; nothing when there is none (not a disk, an image that cannot
  // be opened, a start folder inside an image that is not found).
  const std::optional<FolderHandle>& start_folder() const { return start_; }

  // Opens folder and fills entries (emptied first) with its entries in the source's order,
  // "." and ".." as the disk holds them (a FAT subfolder) or not at all. folder is the start
  // folder's handle, or the handle of a subfolder entry of the folder opened last and not yet
  // closed. True: the folder is open until close_folder(). False: it is not, entries is empty,
  // and read_problems() tells why unless the folder is merely absent.
  [[nodiscard]] bool open_folder(const FolderHandle& folder, std::vector<ListedEntry>& entries);
  // Closes the folder opened last and not yet closed; nothing when none is open.
  void close_folder();
  // How many folders are open.
  std::size_t open_depth() const { return open_depth_; }

  // Told by a walk that meets a subfolder it has listed already, under another entry (a folder
  // that holds itself or an ancestor, two entries sharing one folder): the subfolder is not
  // opened; the source records the problem. An image counts it as damage.
  virtual void repeated_folder(const FolderHandle& /*folder*/) { problems_.damaged = true; }

  const ReadProblems& read_problems() const { return problems_; }

  // What a file holds, to read (an archive's members): entry is a file entry of the folder
  // opened last and not yet closed, as its listing gave it. Nothing open when the source cannot
  // read files, or this one cannot be opened. The reader may read through the source: it must
  // not outlive the source nor be read after the folder is closed.
  virtual ImageReader open_file(const ListedEntry& /*entry*/) { return ImageReader(); }

  // Makes the start folder the one at parts below the current start, each part the 8.3 name or
  // the long name of a subfolder ("." and ".." name none): the first whose 8.3 name is the part
  // byte for byte, else the first equal to it with letters a to z matched without regard to
  // case (a disk written by another system may hold "abc" beside "ABC"), else the same by the
  // long name (UTF-8, as typed in a UTF-8 locale). Without such a folder there is no start
  // folder. Call it with no folder open.
  void start_below(const std::vector<std::string>& parts);

 protected:
  // Told by start_below() of each subfolder on the way to the new start, before it is opened.
  virtual void step_below(const FolderHandle& /*folder*/) {}
  // Lists folder into entries (given empty); is_start tells whether it is opened as the start
  // folder, with no other folder open. True: the folder counts as open.
  virtual bool list_folder(const FolderHandle& folder, bool is_start, std::vector<ListedEntry>& entries) = 0;
  // The folder opened last is closed.
  virtual void leave_folder() {}

  std::optional<FolderHandle> start_;
  ReadProblems problems_;
  // True while start_below() lists the folders on the way to the new start, whose files no walk
  // reports.
  bool finding_start_ = false;

 private:
  std::size_t open_depth_ = 0;
};

// Whether two 8.3 names are equal, letters a to z without regard to case.
bool same_short_name(std::string_view a, std::string_view b);

// The source for one walk of path (see above); the caller owns it.
std::unique_ptr<DiskSource> open_disk(std::string_view path);

}  // namespace talvor
