#pragma once
// A FAT12, FAT16 or FAT32 volume read from an image: the boot sector's layout, the partition
// table of a whole disk, the cluster chains and the directories as DOS stored them.
//
// Every offset, cluster number and count taken from the disk is checked before use; a chain
// that loops, leaves the volume or meets a free, reserved or bad cluster ends there, and the
// volume counts that as damage.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include "disk/disk_source.h"
#include "disk/fat_long_names.h"
#include "disk/file_bytes.h"
#include "disk/found_entry.h"
#include "disk/image_reader.h"
#include "text/codepage.h"

namespace talvor {

enum class FatType { fat12, fat16, fat32 };

struct FatLayout {
  FatType type = FatType::fat12;
  std::uint64_t volume_offset = 0;    // byte offset of the boot sector in the image
  std::uint32_t bytes_per_sector = 0;
  std::uint32_t cluster_bytes = 0;
  std::uint64_t fat_offset = 0;       // the FAT read, from the start of the image: the first, or
                                      // FAT32's active one when it mirrors none
  std::uint64_t fat_bytes = 0;        // size of one FAT
  std::uint64_t root_offset = 0;      // FAT12/16: the fixed root folder
  std::uint32_t root_entries = 0;     // FAT12/16
  std::uint32_t root_cluster = 0;     // FAT32: first cluster of the root folder
  std::uint64_t data_offset = 0;      // cluster 2
  std::uint32_t cluster_count = 0;    // clusters 2 .. cluster_count + 1 exist
  std::uint64_t volume_bytes = 0;     // the volume's size as its boot sector gives it
};

// The layout described by a boot sector (512 bytes) found at volume_offset, or nothing when
// its fields do not describe a FAT volume: a sector size other than 512, 1024, 2048 or 4096,
// a cluster size that is not a power of two, no reserved sector, no FAT, no sectors, a FAT
// too small for the clusters, or root folder fields that contradict the FAT type. A boot jump
// and the 0x55 0xAA signature are not required (early DOS disks lack them).
std::optional<FatLayout> parse_fat_boot_sector(std::span<const std::uint8_t> sector, std::uint64_t volume_offset);

// The FAT volume of an image: the volume itself when the first sector is a FAT boot sector,
// otherwise the first primary partition of the MBR partition table that holds one. With
// partition 1 to 4, only that entry of the partition table is taken. Nothing when none is found.
std::optional<FatLayout> find_fat_volume(const ImageReader& image, int partition = 0);

// The entries of a folder come as ListedEntry (disk_source.h): the entry as DOS stored it, its
// name as NAME.EXT from the raw bytes, attribute, time, date and size; its long name
// (fat_long_names.h) or else its 8.3 name in UTF-8 in the case its NT flags give (byte 12: 0x08
// base, 0x10 extension in small letters); its date and time words as wall-clock time; and in
// folder.identity the first cluster of its data (a file's too).

class FatVolume {
 public:
  // image is not owned and must outlive the volume; so must code_page, the code page of the
  // 8.3 names.
  FatVolume(const ImageReader& image, const FatLayout& layout, const CodePage& code_page = active_code_page())
      : image_(image), layout_(layout), code_page_(code_page) {}

  const FatLayout& layout() const { return layout_; }
  // The root folder's cluster as entries name it: 0 for FAT12/16, the root cluster for FAT32.
  std::uint32_t root() const { return layout_.type == FatType::fat32 ? layout_.root_cluster : 0; }

  // Appends the entries of the folder starting at first_cluster (root() for the root) in
  // directory order, up to the end marker: deleted entries, long-name entries and volume
  // labels left out, "." and ".." kept. A first byte 0x05 stands for 0xE5. Returns false, with
  // nothing appended, when the folder's first cluster lies outside the volume or cannot be
  // read; whatever goes wrong after that ends the listing with what was read. Both set damaged().
  [[nodiscard]] bool read_folder(std::uint32_t first_cluster, std::vector<ListedEntry>& entries);

  // Whether a file of size bytes fits in all of the volume's clusters: a larger one is no
  // file of this volume.
  bool could_hold(std::uint64_t size) const {
    return size <= std::uint64_t{layout_.cluster_count} * layout_.cluster_bytes;
  }
  // Whether the file of an entry is whole: no data, or a chain of data clusters that lie inside
  // the image and cover its size. Not whole: the chain leaves the volume or the image, meets a
  // free, reserved or bad cluster or one of a file checked before, or ends too soon. Each
  // cluster counts once for all files checked, so the work stays within the clusters of the
  // image and two files sharing a cluster are seen. damaged() is not changed.
  bool file_is_whole(std::uint32_t first_cluster, std::uint64_t size);
  // The clusters of the chain from first_cluster that hold size bytes, as runs of clusters
  // that follow each other. False when the chain ends, loops out of the volume or leaves the
  // image first: runs then hold the clusters before that.
  bool file_runs(std::uint32_t first_cluster, std::uint64_t size, std::vector<ClusterRun>& runs);
  // Forgets the clusters of the files checked so far.
  void forget_checked_files() { std::fill(file_clusters_.begin(), file_clusters_.end(), 0); }

  bool damaged() const { return damaged_; }

 private:
  bool is_data_cluster(std::uint32_t cluster) const { return cluster >= 2 && cluster - 2 < layout_.cluster_count; }
  // The FAT's entry for cluster; nothing when the FAT cannot be read there.
  std::optional<std::uint32_t> next_cluster(std::uint32_t cluster);
  // Adds the entries of one block of directory bytes; false at the end marker.
  bool take_entries(std::span<const std::uint8_t> bytes, std::vector<ListedEntry>& entries);
  // Reads block.size() bytes of a folder at offset and takes their entries: more to read, the
  // folder's end met, or a sector that could not be read (the entries before it taken).
  enum class Taken { more, ended, failed };
  Taken take_block(std::uint64_t offset, std::vector<std::uint8_t>& block, std::vector<ListedEntry>& entries);

  const ImageReader& image_;
  FatLayout layout_;
  const CodePage& code_page_;
  bool damaged_ = false;
  LongNameChain long_name_;  // the long-name entries before the next short entry
  // A window of the first FAT, read as the chains need it.
  std::vector<std::uint8_t> fat_window_;
  std::uint64_t fat_window_start_ = 0;
  std::unordered_set<std::uint32_t> seen_;  // the clusters of the chain being read
  // One bit for each cluster that lies wholly inside the image: taken by a file checked.
  std::vector<std::uint64_t> file_clusters_;
  std::uint64_t clusters_in_image_ = 0;
};

}  // namespace talvor
