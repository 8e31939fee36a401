#pragma once
// A FAT12, FAT16 or FAT32 volume read from an image: the boot sector's layout, the partition
// table of a whole disk, the cluster chains and the directories as DOS stored them.
//
// Every offset, cluster number and count taken from the disk is checked before use; a chain
// that loops, leaves the volume or meets a free, reserved or bad cluster ends there, and the
// volume counts that as damage.

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include "disk/found_entry.h"
#include "disk/image_reader.h"

namespace talvor {

enum class FatType { fat12, fat16, fat32 };

struct FatLayout {
  FatType type = FatType::fat12;
  std::uint64_t volume_offset = 0;    // byte offset of the boot sector in the image
  std::uint32_t bytes_per_sector = 0;
  std::uint32_t cluster_bytes = 0;
  std::uint64_t fat_offset = 0;       // first FAT, from the start of the image
  std::uint64_t fat_bytes = 0;        // size of one FAT
  std::uint64_t root_offset = 0;      // FAT12/16: the fixed root folder
  std::uint32_t root_entries = 0;     // FAT12/16
  std::uint32_t root_cluster = 0;     // FAT32: first cluster of the root folder
  std::uint64_t data_offset = 0;      // cluster 2
  std::uint32_t cluster_count = 0;    // clusters 2 .. cluster_count + 1 exist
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

// One directory entry as DOS stored it, with the first cluster of its data.
struct FatEntry {
  FoundEntry found;             // name as NAME.EXT from the raw bytes, attribute, time, date, size
  std::uint32_t first_cluster = 0;
};

class FatVolume {
 public:
  // image is not owned and must outlive the volume.
  FatVolume(const ImageReader& image, const FatLayout& layout) : image_(image), layout_(layout) {}

  const FatLayout& layout() const { return layout_; }
  // The root folder's cluster as entries name it: 0 for FAT12/16, the root cluster for FAT32.
  std::uint32_t root() const { return layout_.type == FatType::fat32 ? layout_.root_cluster : 0; }

  // Appends the entries of the folder starting at first_cluster (root() for the root) in
  // directory order, up to the end marker: deleted entries, long-name entries and volume
  // labels left out, "." and ".." kept. A first byte 0x05 stands for 0xE5. Returns false, with
  // nothing appended, when the folder's first cluster lies outside the volume or cannot be
  // read; whatever goes wrong after that ends the listing with what was read. Both set damaged().
  [[nodiscard]] bool read_folder(std::uint32_t first_cluster, std::vector<FatEntry>& entries);

  bool damaged() const { return damaged_; }

 private:
  bool is_data_cluster(std::uint32_t cluster) const { return cluster >= 2 && cluster - 2 < layout_.cluster_count; }
  // The FAT's entry for cluster; nothing when the FAT cannot be read there.
  std::optional<std::uint32_t> next_cluster(std::uint32_t cluster);
  // Adds the entries of one block of directory bytes; false at the end marker.
  bool take_entries(std::span<const std::uint8_t> bytes, std::vector<FatEntry>& entries);

  const ImageReader& image_;
  FatLayout layout_;
  bool damaged_ = false;
  // A window of the first FAT, read as the chains need it.
  std::vector<std::uint8_t> fat_window_;
  std::uint64_t fat_window_start_ = 0;
  std::unordered_set<std::uint32_t> seen_;  // the clusters of the chain being read
};

}  // namespace talvor
