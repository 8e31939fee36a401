/*
 * Reads FAT12/16/32 volumes straight from an image. parse_fat_boot_sector() checks a boot sector
 * and derives a FatLayout, which find_fat_volume() looks for at offset 0 or through the partition
 * table. FatVolume follows cluster chains with next_cluster(), which keeps a window of the FAT in
 * memory. read_folder() reads a folder's blocks through take_block(), which hands them to
 * take_entries() to turn raw 32-byte entries into ListedEntry values, long names coming from
 * long_name_. file_is_whole() and file_runs() walk a file's chain; file_is_whole() marks clusters
 * in a bitmap kept across calls, so two files claiming one cluster are caught.
 */
#include "disk/fat_volume.h"

#include <algorithm>
#include <array>

#include "disk/disk_names.h"
#include "disk/partition_table.h"

namespace talvor {
namespace {

// The boot sector is always read as 512 bytes; folders and the FAT are addressed with the layout's
// bytes_per_sector.
constexpr std::size_t sector_size = 512;  // of the boot sector and the partition table
constexpr std::size_t entry_size = 32;
// DOS lets a folder hold at most 65,536 entries: a chain beyond that is no folder.
constexpr std::uint64_t largest_folder_bytes = 65536 * entry_size;
// next_cluster() reads the FAT in windows of this size, so a chain whose entries lie close
// together costs a single read.
constexpr std::size_t fat_window_bytes = 64 * 1024;

constexpr std::uint8_t deleted_mark = 0xE5;
constexpr std::uint8_t kanji_e5_mark = 0x05;  // a first name byte 0xE5 stored as 0x05
constexpr std::uint8_t long_name_attribute = 0x0F;
constexpr std::size_t case_flags = 12;
constexpr std::uint8_t small_base_flag = 0x08;
constexpr std::uint8_t small_extension_flag = 0x10;

bool is_power_of_two(std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

bool is_fat_partition_type(std::uint8_t type) {
  // Clearing bit 4 folds each hidden type onto its plain form: 0x1B is taken as 0x0B.
  switch (type & 0xEF) {  // 0x1? are the hidden forms of 0x0?
    case 0x01: case 0x04: case 0x06: case 0x0B: case 0x0C: case 0x0E:
      return true;
    default:
      return false;
  }
}

// Bytes of FAT needed for the entries of clusters 0 .. count + 1.
std::uint64_t fat_bytes_needed(FatType type, std::uint64_t count) {
  // Clusters 0 and 1 have FAT entries too. FAT12 packs two entries into 3 bytes, rounded up: count
  // 10 gives 12 entries, (36 + 1) / 2 = 18 bytes.
  std::uint64_t entries = count + 2;
  switch (type) {
    case FatType::fat12: return (entries * 3 + 1) / 2;
    case FatType::fat16: return entries * 2;
    case FatType::fat32: return entries * 4;
  }
  return 0;
}

std::uint32_t end_of_chain(FatType type) {
  // Any FAT value from this one up ends a chain; read_folder() compares with >=.
  switch (type) {
    case FatType::fat12: return 0xFF8;
    case FatType::fat16: return 0xFFF8;
    case FatType::fat32: return 0x0FFFFFF8;
  }
  return 0;
}

}  // namespace

std::optional<FatLayout> parse_fat_boot_sector(std::span<const std::uint8_t> sector, std::uint64_t volume_offset) {
  // A span shorter than a sector is refused before any field is read.
  if (sector.size() < sector_size) return std::nullopt;
  const std::uint32_t bytes_per_sector = le16(sector, 11);
  const std::uint32_t sectors_per_cluster = sector[13];
  const std::uint64_t reserved = le16(sector, 14);
  const std::uint64_t fats = sector[16];
  const std::uint32_t root_entries = le16(sector, 17);
  const std::uint8_t media = sector[21];
  const std::uint32_t fat_sectors_16 = le16(sector, 22);
  // The 16-bit total at byte 19 wins; 0 there selects the 32-bit total at byte 32, and the FAT
  // size at bytes 22 and 36 follows the same rule.
  const std::uint64_t total = le16(sector, 19) != 0 ? le16(sector, 19) : le32(sector, 32);
  const std::uint64_t fat_sectors = fat_sectors_16 != 0 ? fat_sectors_16 : le32(sector, 36);

  if (bytes_per_sector != 512 && bytes_per_sector != 1024 && bytes_per_sector != 2048 && bytes_per_sector != 4096) {
    return std::nullopt;
  }
  // Sectors per cluster must be a power of two (0 fails), and there may be one to four FATs.
  if (!is_power_of_two(sectors_per_cluster) || reserved == 0 || fats == 0 || fats > 4 || total == 0 ||
      fat_sectors == 0 || (media != 0xF0 && media < 0xF8)) {
    return std::nullopt;
  }
  // The fixed root's sectors, rounded up: 512 entries of 32 bytes on 512-byte sectors take 32
  // sectors.
  const std::uint64_t root_sectors = (std::uint64_t{root_entries} * entry_size + bytes_per_sector - 1) / bytes_per_sector;
  const std::uint64_t meta = reserved + fats * fat_sectors + root_sectors;
  // At least one data sector must remain, which also keeps total - meta from wrapping.
  if (meta >= total) return std::nullopt;
  const std::uint64_t count = (total - meta) / sectors_per_cluster;
  if (count == 0 || count > 0x0FFFFFF5) return std::nullopt;

  FatLayout layout;
  // The cluster count alone picks the type: 4084 clusters give FAT12, 4085 give FAT16, 65525 give
  // FAT32.
  layout.type = count < 4085 ? FatType::fat12 : count < 65525 ? FatType::fat16 : FatType::fat32;
  if (layout.type == FatType::fat32) {
    // FAT32 must have no fixed root and no 16-bit FAT size; FAT12/16 must have a fixed root.
    if (root_entries != 0 || fat_sectors_16 != 0) return std::nullopt;
  } else if (root_entries == 0) {
    return std::nullopt;
  }
  // A FAT too small to hold an entry for every cluster rejects the sector.
  if (fat_sectors * bytes_per_sector < fat_bytes_needed(layout.type, count)) return std::nullopt;

  layout.volume_offset = volume_offset;
  layout.bytes_per_sector = bytes_per_sector;
  layout.cluster_bytes = bytes_per_sector * sectors_per_cluster;
  const std::uint64_t first_fat = volume_offset + reserved * bytes_per_sector;
  layout.fat_bytes = fat_sectors * bytes_per_sector;
  layout.fat_offset = first_fat;
  layout.root_offset = first_fat + fats * layout.fat_bytes;
  layout.root_entries = root_entries;
  layout.data_offset = layout.root_offset + root_sectors * bytes_per_sector;
  layout.cluster_count = static_cast<std::uint32_t>(count);
  layout.volume_bytes = total * bytes_per_sector;
  if (layout.type == FatType::fat32) {
    layout.root_cluster = le32(sector, 44);
    // The root must be a data cluster, 2 to count + 1.
    if (layout.root_cluster < 2 || layout.root_cluster - 2 >= count) return std::nullopt;
    // With mirroring off (bit 7 of the extended flags) only the active FAT (bits 0-3) is kept
    // up to date; the others may hold anything.
    const std::uint32_t flags = le16(sector, 40);
    // An active FAT index that is not below the FAT count keeps the first FAT.
    if ((flags & 0x80) != 0 && (flags & 0x0F) < fats) layout.fat_offset = first_fat + (flags & 0x0F) * layout.fat_bytes;
  }
  return layout;
}

std::optional<FatLayout> find_fat_volume(const ImageReader& image, int partition) {
  std::array<std::uint8_t, sector_size> sector{};
  if (!image.read(0, sector)) return std::nullopt;
  if (partition == 0) {
    // Partition 0 first tries the whole image as one volume, then the first used FAT-typed table
    // entry whose boot sector parses.
    if (auto layout = parse_fat_boot_sector(sector, 0)) return layout;
  }
  const std::optional<std::array<PartitionEntry, 4>> table = read_partition_table(image);
  if (!table) return std::nullopt;
  for (std::size_t i = 0; i < table->size(); ++i) {
    const PartitionEntry& entry = (*table)[i];
    // A partition number 1 to 4 picks that table entry alone, whatever its type.
    if (partition != 0 && static_cast<std::size_t>(partition) != i + 1) continue;
    if (!entry.used() || (partition == 0 && !is_fat_partition_type(entry.type))) continue;
    if (!image.read(entry.offset, sector)) continue;
    if (auto layout = parse_fat_boot_sector(sector, entry.offset)) return layout;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> FatVolume::next_cluster(std::uint32_t cluster) {
  std::uint64_t at = 0;
  std::size_t width = 2;
  switch (layout_.type) {
    // FAT12 entries take 1.5 bytes: cluster 5 starts at byte 7. Odd clusters use the upper 12 bits
    // of the 16 read there, even ones the lower 12.
    case FatType::fat12: at = cluster + cluster / 2; break;
    case FatType::fat16: at = std::uint64_t{cluster} * 2; break;
    case FatType::fat32: at = std::uint64_t{cluster} * 4; width = 4; break;
  }
  // An entry beyond the FAT's size gives nothing.
  if (at + width > layout_.fat_bytes) return std::nullopt;
  if (at < fat_window_start_ || at + width > fat_window_start_ + fat_window_.size()) {
    // On a miss, the window restarts at the 512-byte boundary at or below the entry and holds 64
    // KiB or what remains of the FAT. A FAT12 entry that straddles the old window's end is
    // therefore read whole.
    fat_window_start_ = at - at % sector_size;
    fat_window_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(fat_window_bytes, layout_.fat_bytes - fat_window_start_)));
    if (!image_.read(layout_.fat_offset + fat_window_start_, fat_window_)) {
      // A truncated image: try the entry on its own.
      fat_window_start_ = at;
      fat_window_.resize(width);
      if (!image_.read(layout_.fat_offset + at, fat_window_)) {
        // An empty window forces a fresh read on the next call.
        fat_window_.clear();
        return std::nullopt;
      }
    }
  }
  const std::size_t local = static_cast<std::size_t>(at - fat_window_start_);
  switch (layout_.type) {
    case FatType::fat12: {
      std::uint32_t value = le16(fat_window_, local);
      return cluster % 2 == 1 ? value >> 4 : value & 0xFFF;
    }
    case FatType::fat16: return le16(fat_window_, local);
    // The top 4 bits of a FAT32 entry are not part of the cluster number.
    case FatType::fat32: return le32(fat_window_, local) & 0x0FFFFFFF;
  }
  return std::nullopt;
}

bool FatVolume::take_entries(std::span<const std::uint8_t> bytes, std::vector<ListedEntry>& entries) {
  // Only whole 32-byte entries are read; a shorter remainder is ignored.
  for (std::size_t at = 0; at + entry_size <= bytes.size(); at += entry_size) {
    std::span<const std::uint8_t> raw = bytes.subspan(at, entry_size);
    // A first byte 0 ends the folder: false tells the caller to read no further blocks.
    if (raw[0] == 0x00) return false;  // no entries follow
    const std::uint8_t attribute = raw[11];
    if (raw[0] == deleted_mark) {
      long_name_.drop();  // the long-name entries of a deleted file stay behind it
      continue;
    }
    // Bits 6 and 7 are ignored when an entry is tested for the long-name attribute.
    if ((attribute & 0x3F) == long_name_attribute) {
      long_name_.add(raw);
      continue;
    }
    // A volume label is not listed, and it breaks any pending long-name chain.
    if ((attribute & attribute_volume) != 0) {
      long_name_.drop();
      continue;
    }

    std::array<char, 8> base{};
    std::copy(raw.begin(), raw.begin() + 8, base.begin());
    // A stored first byte 0x05 is given back as 0xE5 in the name.
    if (raw[0] == kanji_e5_mark) base[0] = static_cast<char>(deleted_mark);
    std::size_t base_length = 8;
    while (base_length > 0 && base[base_length - 1] == ' ') --base_length;
    std::size_t ext_length = 3;
    while (ext_length > 0 && raw[8 + ext_length - 1] == ' ') --ext_length;
    const std::string_view base_part(base.data(), base_length);
    const std::string_view ext_part(reinterpret_cast<const char*>(raw.data() + 8), ext_length);
    std::array<char, short_name_length> name{};
    std::copy(base_part.begin(), base_part.end(), name.begin());
    std::size_t name_length = base_length;
    if (ext_length > 0) {
      name[name_length++] = '.';
      std::copy(ext_part.begin(), ext_part.end(), name.begin() + static_cast<long>(name_length));
      name_length += ext_length;
    }

    ListedEntry& entry = entries.emplace_back();
    entry.found.set_name({name.data(), name_length});
    if (raw[0] == '.') {
      long_name_.drop();  // "." and "..": the folder itself and its parent, named as they are
      entry.found.long_name.assign(name.data(), name_length);
    } else if (!long_name_.finish(raw, entry.found.long_name)) {
      entry.found.long_name = long_name_of_short(base_part, ext_part, (raw[case_flags] & small_base_flag) != 0,
                                                 (raw[case_flags] & small_extension_flag) != 0, code_page_);
    }
    entry.found.attribute = attribute;
    entry.found.time = le16(raw, 22);
    entry.found.date = le16(raw, 24);
    entry.found.modified = dos_wall_time(entry.found.date, entry.found.time);
    entry.found.size = le32(raw, 28);
    std::uint32_t first_cluster = le16(raw, 26);
    // On FAT32 the high 16 bits of the first cluster lie at byte 20; FAT12/16 ignore that word.
    if (layout_.type == FatType::fat32) first_cluster |= std::uint32_t{le16(raw, 20)} << 16;
    // The handle's identity is the first cluster, for files as well as folders; FatSource reads it
    // back to open a file.
    entry.folder = FolderHandle{first_cluster, 0, 0};
  }
  return true;
}

bool FatVolume::file_is_whole(std::uint32_t first_cluster, std::uint64_t size) {
  // An empty file owns no clusters and counts as whole.
  if (size == 0) return true;
  if (!could_hold(size)) return false;
  // The bitmap is sized on first use: one bit per cluster inside both the volume and the image, 64
  // to a word, and it keeps its marks across calls.
  if (file_clusters_.empty()) {
    const std::uint64_t inside =
        image_.size() > layout_.data_offset ? (image_.size() - layout_.data_offset) / layout_.cluster_bytes : 0;
    clusters_in_image_ = std::min<std::uint64_t>(inside, layout_.cluster_count);
    file_clusters_.assign(static_cast<std::size_t>(clusters_in_image_ / 64 + 1), 0);
  }
  // Clusters needed, rounded up: 5000 bytes in 4096-byte clusters need 2.
  const std::uint64_t needed = (size + layout_.cluster_bytes - 1) / layout_.cluster_bytes;
  std::uint32_t cluster = first_cluster;
  for (std::uint64_t step = 0;; ++step) {
    // A cluster outside the volume or the image, or one a file has already: each is taken once,
    // so a chain that loops ends here too.
    if (!is_data_cluster(cluster) || cluster - 2 >= clusters_in_image_) return false;
    std::uint64_t& word = file_clusters_[(cluster - 2) / 64];
    const std::uint64_t bit = std::uint64_t{1} << ((cluster - 2) % 64);
    if ((word & bit) != 0) return false;
    word |= bit;
    // The walk stops once the needed count is reached; the FAT link after the last needed cluster
    // is not read.
    if (step + 1 == needed) return true;
    std::optional<std::uint32_t> next = next_cluster(cluster);
    if (!next) return false;
    cluster = *next;  // the end mark, free, reserved and bad clusters are no data clusters
  }
}

bool FatVolume::file_runs(std::uint32_t first_cluster, std::uint64_t size, std::vector<ClusterRun>& runs) {
  runs.clear();
  // An empty file has no runs and counts as whole.
  if (size == 0) return true;
  if (!could_hold(size)) return false;
  const std::uint64_t needed = (size + layout_.cluster_bytes - 1) / layout_.cluster_bytes;
  std::uint32_t cluster = first_cluster;
  // At most needed steps, so a chain that loops ends too.
  for (std::uint64_t step = 0;; ++step) {
    if (!is_data_cluster(cluster)) return false;
    // Cluster 2 is the first cluster of the data area, at data_offset.
    const std::uint64_t offset = layout_.data_offset + std::uint64_t{cluster - 2} * layout_.cluster_bytes;
    // A cluster reaching past the image end stops the walk; runs keeps the clusters before it,
    // from which FatSource builds a shorter reader.
    if (offset + layout_.cluster_bytes > image_.size()) return false;
    // Adjacent clusters merge: clusters 7 and 8 give one run of count 2.
    if (!runs.empty() && runs.back().offset + runs.back().count * layout_.cluster_bytes == offset) {
      ++runs.back().count;
    } else {
      runs.push_back({offset, 1});
    }
    if (step + 1 == needed) return true;
    std::optional<std::uint32_t> next = next_cluster(cluster);
    if (!next) return false;
    cluster = *next;
  }
}

FatVolume::Taken FatVolume::take_block(std::uint64_t offset, std::vector<std::uint8_t>& block,
                                       std::vector<ListedEntry>& entries) {
  // A block read whole is parsed in one pass.
  if (image_.read(offset, block)) return take_entries(block, entries) ? Taken::more : Taken::ended;
  // A block with a sector that cannot be read (a cut image, a bad sector of a dump): its
  // entries up to that sector, as DOS reads a folder a sector at a time, and no further. A
  // sector after the folder's end is never read.
  std::vector<std::uint8_t> sector;
  // The fallback reads one sector at a time, so the entries before the first unreadable sector are
  // kept.
  for (std::size_t at = 0; at < block.size(); at += sector.size()) {
    sector.resize(std::min<std::size_t>(layout_.bytes_per_sector, block.size() - at));
    if (!image_.read(offset + at, sector)) return Taken::failed;
    if (!take_entries(sector, entries)) return Taken::ended;
  }
  return Taken::more;  // every sector read one by one
}

bool FatVolume::read_folder(std::uint32_t first_cluster, std::vector<ListedEntry>& entries) {
  // A chain left from the previous folder must not join this folder's first entry.
  long_name_.drop();
  std::vector<std::uint8_t> block;
  // Cluster 0 on FAT12/16 names the fixed root, which lies outside the data area.
  if (first_cluster == 0 && layout_.type != FatType::fat32) {
    // The fixed root folder of FAT12/16, read a few sectors at a time.
    const std::uint64_t bytes = std::uint64_t{layout_.root_entries} * entry_size;
    for (std::uint64_t done = 0; done < bytes; done += block.size()) {
      // Chunks of at most 16 KiB: a root of 512 entries, 16384 bytes, is one chunk.
      block.resize(static_cast<std::size_t>(std::min<std::uint64_t>(bytes - done, 16 * 1024)));
      const std::size_t before = entries.size();
      const Taken taken = take_block(layout_.root_offset + done, block, entries);
      if (taken == Taken::failed) {
        damaged_ = true;
        // A failed read returns true when anything was read before it, so the entries before the
        // damage are still listed.
        return done > 0 || entries.size() > before;
      }
      if (taken == Taken::ended) break;
    }
    return true;
  }

  if (!is_data_cluster(first_cluster)) {
    damaged_ = true;
    return false;
  }
  block.resize(layout_.cluster_bytes);
  // At most 2 MiB of folder: 4096-byte clusters allow 512 clusters, and a cluster of 2 MiB or more
  // still allows 1.
  const std::uint64_t most_clusters = std::max<std::uint64_t>(1, largest_folder_bytes / layout_.cluster_bytes);
  seen_.clear();
  std::uint32_t cluster = first_cluster;
  for (std::uint64_t step = 0;; ++step) {
    // seen_ holds this folder's clusters only, so a cluster met again within the chain ends the
    // folder.
    if (step == most_clusters || !seen_.insert(cluster).second) {  // a chain that loops or never ends
      damaged_ = true;
      return true;
    }
    const std::size_t before = entries.size();
    const std::uint64_t offset = layout_.data_offset + std::uint64_t{cluster - 2} * layout_.cluster_bytes;
    const Taken taken = take_block(offset, block, entries);
    if (taken == Taken::failed) {
      damaged_ = true;
      // A failed read returns true when an earlier cluster or part of this one was read.
      return step > 0 || entries.size() > before;
    }
    if (taken == Taken::ended) return true;
    std::optional<std::uint32_t> next = next_cluster(cluster);
    // An end mark closes the folder normally.
    if (next && *next >= end_of_chain(layout_.type)) return true;
    if (!next || !is_data_cluster(*next)) {  // free, reserved, bad, outside the volume or unreadable
      damaged_ = true;
      return true;
    }
    cluster = *next;
  }
}

}  // namespace talvor
