/*
 * Lists the folders of an ISO 9660 image by parsing its directory records itself, reading sectors
 * through libcdio. find_iso9660_root finds the root directory's extent in the primary volume
 * descriptor. IsoEnumeration then resolves a folder path below root_ one name at a time, with
 * folders_ caching folder key to extent, filled by every listing with its subfolders. listed_
 * records the key each directory sector was first listed under, so one directory reached by two
 * paths is refused. Problems met set problems_.damaged instead of ending the walk.
 */
#include "disk/iso_enumeration.h"

#include <cdio/iso9660.h>
#include <cdio/logging.h>

#include <algorithm>
#include <array>

#include "disk/image_folders.h"
#include "disk/short_names.h"

namespace talvor {
namespace {

constexpr std::uint64_t block_size = ISO_BLOCKSIZE;
constexpr std::uint64_t first_descriptor = 16;
constexpr std::uint64_t most_descriptors = 64;
constexpr std::size_t root_record_offset = 156;
constexpr std::size_t record_header = 33;  // bytes of a directory record before its name
constexpr std::uint8_t directory_flag = 0x02;
// No CD folder comes near this; a larger length is damage, not a folder.
constexpr std::uint32_t largest_folder_bytes = 16 * 1024 * 1024;

bool extent_inside(IsoExtent extent, std::uint64_t image_size) {
  // Division and subtraction keep this from overflowing: in a 10-block image, sector 9 with 2048
  // bytes fits exactly, 2049 bytes does not.
  return extent.sector <= image_size / block_size && extent.bytes <= image_size - extent.sector * block_size;
}

// The name DOS showed: without ";version" and without the "." that ends a name without extension.
std::string dos_name(std::string_view iso_name) {
  // "README.TXT;1" becomes "README.TXT", and "FOLDER.;1" becomes "FOLDER".
  std::string_view name = iso_name.substr(0, iso_name.find(';'));
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  return std::string(name);
}

// The 7-byte recording date of a record, packed; the year clamped to 1980-2107.
DosDateTime packed_recording_date(std::span<const std::uint8_t> when) {
  // Byte 0 counts years from 1900, so it spans 1900 to 2155 and both clamps below can be reached.
  const int year = 1900 + when[0];
  // 1 January 1980, midnight.
  if (year < 1980) return {static_cast<std::uint16_t>(1 << 5 | 1), 0};
  // 31 December 2107, 23:59:58; the time field holds seconds halved.
  if (year > 2107) return {static_cast<std::uint16_t>(127 << 9 | 12 << 5 | 31), static_cast<std::uint16_t>(23 << 11 | 59 << 5 | 29)};
  return {static_cast<std::uint16_t>((year - 1980) << 9 | (when[1] & 15) << 5 | (when[2] & 31)),
          static_cast<std::uint16_t>((when[3] & 31) << 11 | (when[4] & 63) << 5 | (std::min<int>(when[5], 59) / 2))};
}

// libcdio writes its warnings to stderr, which is the screen during a scan; what a damaged
// image leads to is reported after the totals line instead.
void ignore_message(cdio_log_level_t, const char*) {}

}  // namespace

std::optional<IsoExtent> find_iso9660_root(const ImageReader& image) {
  std::array<std::uint8_t, block_size> descriptor{};
  // ISO 9660 volume descriptors start at sector 16; at most 64 are tried, and the search stops at
  // the set terminator, a missing "CD001" identifier or a read that fails.
  for (std::uint64_t n = first_descriptor; n < first_descriptor + most_descriptors; ++n) {
    if (!image.read(n * block_size, descriptor)) return std::nullopt;
    if (descriptor[1] != 'C' || descriptor[2] != 'D' || descriptor[3] != '0' || descriptor[4] != '0' ||
        descriptor[5] != '1' || descriptor[0] == ISO_VD_END) {
      return std::nullopt;
    }
    if (descriptor[0] == ISO_VD_PRIMARY) {
      std::span<const std::uint8_t> record(descriptor.data() + root_record_offset, record_header + 1);
      // The extent's sector and length are the little-endian halves of the root record's
      // both-endian fields at bytes 2 and 10.
      IsoExtent root{le32(record, 2), le32(record, 10)};
      if (!extent_inside(root, image.size())) return std::nullopt;
      return root;
    }
  }
  return std::nullopt;
}

IsoEnumeration::IsoEnumeration(std::string root, const std::string& path, std::uint64_t image_size,
                               IsoExtent root_extent, const CodePage& code_page)
    : root_(std::move(root)), image_size_(image_size), root_extent_(root_extent), code_page_(code_page) {
  // The handler is process-wide, so libcdio is silenced for every other user too.
  cdio_log_set_handler(ignore_message);
  // Opened by path apart from the ImageReader; a null iso_ makes every list_folder call fail.
  iso_ = iso9660_open_ext(path.c_str(), ISO_EXTENSION_NONE);
}

IsoEnumeration::~IsoEnumeration() {
  if (iso_ != nullptr) iso9660_close(iso_);
}

bool IsoEnumeration::read_folder(IsoExtent extent, std::vector<Listed>& items) {
  if (!extent_inside(extent, image_size_) || extent.bytes > largest_folder_bytes) {
    problems_.damaged = true;
    return false;
  }
  std::vector<std::string> names;
  std::array<std::uint8_t, block_size> sector{};
  // Rounded up: a 4097-byte folder spans three sectors.
  const std::uint32_t sectors = static_cast<std::uint32_t>((extent.bytes + block_size - 1) / block_size);
  for (std::uint32_t n = 0; n < sectors; ++n) {
    if (iso9660_iso_seek_read(iso_, sector.data(), extent.sector + n, 1) != static_cast<long>(block_size)) {
      problems_.damaged = true;
      // A failed first sector gives no listing; a later one keeps the records already read.
      if (n == 0) return false;
      break;
    }
    // Records do not cross a sector; a zero length pads to the next one.
    for (std::size_t at = 0; at + record_header <= block_size;) {
      const std::size_t length = sector[at];
      if (length == 0) break;
      // A record must hold its 33-byte header and its name (length at byte 32) and end inside the
      // sector; a bad one ends this sector's records.
      if (length < record_header || at + length > block_size || record_header + sector[at + 32] > length) {
        problems_.damaged = true;
        break;
      }
      std::span<const std::uint8_t> record(sector.data() + at, length);
      at += length;
      std::string_view name(reinterpret_cast<const char*>(record.data() + record_header), record[32]);
      if (name.size() == 1 && (name[0] == '\0' || name[0] == '\1')) continue;  // "." and ".."
      Listed& item = items.emplace_back();
      const bool folder = (record[25] & directory_flag) != 0;
      item.found.attribute = folder ? attribute_directory : attribute_read_only;
      DosDateTime stamp = packed_recording_date(record.subspan(18, 7));
      item.found.date = stamp.date;
      item.found.time = stamp.time;
      item.found.size = le32(record, 10);
      item.extent = {le32(record, 2), le32(record, 10)};
      // names runs parallel to items, so items must be empty on entry for aliases[i] to land on
      // the record it was made for.
      names.push_back(dos_name(name));
    }
  }
  std::vector<std::string_view> views(names.begin(), names.end());
  std::vector<std::string> aliases = make_short_names(views, code_page_);
  for (std::size_t i = 0; i < items.size(); ++i) items[i].found.set_name(aliases[i]);
  return true;
}

void IsoEnumeration::remember_folders(const std::string& key, const std::vector<Listed>& items) {
  for (const Listed& item : items) {
    // try_emplace keeps the first extent seen for a key, so listing a parent again never changes
    // where a known subfolder points.
    if (item.found.attribute == attribute_directory) folders_.try_emplace(folder_key(key, item.found.name_text()), item.extent);
  }
}

bool IsoEnumeration::list_folder(std::string_view folder, std::vector<FoundEntry>& entries) {
  std::vector<std::string> parts;
  if (iso_ == nullptr || !folder_parts(root_, folder, parts)) return false;
  std::string key;
  IsoExtent extent = root_extent_;
  std::vector<Listed> items;
  for (const std::string& part : parts) {
    // A subfolder seen in an earlier listing is found here without its parent being read again.
    std::string wanted = folder_key(key, part);
    auto known = folders_.find(wanted);
    if (known == folders_.end()) {
      // Not met in a listing yet (a starting folder inside the image): look in the parent.
      items.clear();
      if (!read_folder(extent, items)) return false;
      remember_folders(key, items);
      known = folders_.find(wanted);
      if (known == folders_.end()) return false;
    }
    key = std::move(wanted);
    extent = known->second;
  }

  // Listing the same folder again under its own key is allowed; only a second key for one sector
  // counts, such as a subfolder record pointing back at the root's sector.
  if (listed_.try_emplace(extent.sector, key).first->second != key) {  // leads back to a folder listed before
    problems_.damaged = true;
    return false;
  }
  items.clear();
  if (!read_folder(extent, items)) return false;
  remember_folders(key, items);
  entries.reserve(items.size());
  for (const Listed& item : items) entries.push_back(item.found);
  return true;
}

}  // namespace talvor
