#include "disk/iso_enumeration.h"

#include <cdio/iso9660.h>

#include <algorithm>
#include <array>

#include "disk/short_names.h"

namespace talvor {
namespace {

constexpr std::uint64_t block_size = ISO_BLOCKSIZE;
constexpr std::uint64_t first_descriptor = 16;
constexpr std::uint64_t most_descriptors = 64;
constexpr std::size_t root_record_offset = 156;

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool extent_inside(std::uint64_t sector, std::uint64_t bytes, std::uint64_t image_size) {
  return sector <= image_size / block_size && bytes <= image_size - sector * block_size;
}

// The name DOS showed: without ";version" and without the "." that ends a name without extension.
std::string dos_name(std::string_view iso_name) {
  std::string_view name = iso_name.substr(0, iso_name.find(';'));
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  return std::string(name);
}

std::uint16_t packed(const std::tm& when, bool time) {
  const int year = when.tm_year + 1900;
  if (year < 1980) return time ? 0 : static_cast<std::uint16_t>(1 << 5 | 1);
  if (year > 2107) return time ? static_cast<std::uint16_t>(23 << 11 | 59 << 5 | 29) : static_cast<std::uint16_t>(127 << 9 | 12 << 5 | 31);
  if (time) return static_cast<std::uint16_t>((when.tm_hour & 31) << 11 | (when.tm_min & 63) << 5 | (std::min(when.tm_sec, 59) / 2));
  return static_cast<std::uint16_t>((year - 1980) << 9 | ((when.tm_mon + 1) & 15) << 5 | (when.tm_mday & 31));
}

}  // namespace

bool looks_like_iso9660(const ImageReader& image) {
  std::array<std::uint8_t, block_size> descriptor{};
  for (std::uint64_t n = first_descriptor; n < first_descriptor + most_descriptors; ++n) {
    if (!image.read(n * block_size, descriptor)) return false;
    if (descriptor[1] != 'C' || descriptor[2] != 'D' || descriptor[3] != '0' || descriptor[4] != '0' ||
        descriptor[5] != '1') {
      return false;
    }
    if (descriptor[0] == ISO_VD_END) return false;
    if (descriptor[0] == ISO_VD_PRIMARY) {
      std::span<const std::uint8_t> root(descriptor.data() + root_record_offset, 34);
      return extent_inside(le32(root, 2), le32(root, 10), image.size());
    }
  }
  return false;
}

IsoEnumeration::IsoEnumeration(std::string root, const std::string& path, std::uint64_t image_size,
                               const CodePage& code_page)
    : root_(std::move(root)), image_size_(image_size), code_page_(code_page),
      iso_(iso9660_open_ext(path.c_str(), ISO_EXTENSION_NONE)) {}

IsoEnumeration::~IsoEnumeration() {
  if (iso_ != nullptr) iso9660_close(iso_);
}

bool IsoEnumeration::read_folder(const std::string& iso_path, std::vector<Listed>& items) {
  CdioList_t* list = iso9660_ifs_readdir(iso_, iso_path.c_str());
  if (list == nullptr) return false;
  std::vector<std::string> names;
  for (CdioListNode_t* node = _cdio_list_begin(list); node != nullptr; node = _cdio_list_node_next(node)) {
    const auto* stat = static_cast<const iso9660_stat_t*>(_cdio_list_node_data(node));
    std::string_view name = stat->filename;
    if (name.empty() || name == "." || name == ".." || name[0] == '\0' || name[0] == '\1') continue;
    Listed& item = items.emplace_back();
    item.iso_name.assign(name);
    names.push_back(dos_name(name));
    FoundEntry& found = item.found;
    const bool folder = stat->type == iso9660_stat_s::_STAT_DIR;
    found.attribute = folder ? attribute_directory : attribute_read_only;
    found.date = packed(stat->tm, /*time=*/false);
    found.time = packed(stat->tm, /*time=*/true);
    found.size = stat->size;
    // A folder whose extent lies outside the image is not entered.
    if (folder && !extent_inside(stat->lsn, stat->size, image_size_)) {
      problems_.damaged = true;
      item.iso_name.clear();
    }
  }
  iso9660_filelist_free(list);
  std::vector<std::string_view> views(names.begin(), names.end());
  std::vector<std::string> aliases = make_short_names(views, code_page_);
  for (std::size_t i = 0; i < items.size(); ++i) items[i].found.set_name(aliases[i]);
  return true;
}

bool IsoEnumeration::list_folder(std::string_view folder, std::vector<FoundEntry>& entries) {
  if (iso_ == nullptr || folder.substr(0, root_.size()) != root_) return false;
  std::string_view rest = folder.substr(root_.size());
  if (!rest.empty() && rest[0] != '\\' && rest[0] != '/') return false;
  std::string key;
  std::string iso_path = "/";
  std::vector<Listed> items;
  while (!rest.empty()) {
    std::size_t end = rest.find_first_of("\\/");
    std::string_view part = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (part.empty()) continue;
    std::string wanted = key.empty() ? upper(part) : key + "\\" + upper(part);
    auto known = folders_.find(wanted);
    if (known == folders_.end()) {
      // Not met in a listing yet (a starting folder inside the image): look in the parent.
      items.clear();
      if (!read_folder(iso_path, items)) return false;
      for (const Listed& item : items) {
        if (item.found.attribute == attribute_directory && !item.iso_name.empty()) {
          std::string child = key.empty() ? std::string(item.found.name_text()) : key + "\\" + std::string(item.found.name_text());
          folders_.try_emplace(child, (iso_path == "/" ? "/" : iso_path + "/") + item.iso_name);
        }
      }
      known = folders_.find(wanted);
      if (known == folders_.end()) return false;
    }
    key = std::move(wanted);
    iso_path = known->second;
  }

  iso9660_stat_t* self = iso9660_ifs_stat(iso_, iso_path.c_str());
  if (self == nullptr) {
    problems_.damaged = true;
    return false;
  }
  const std::uint32_t sector = self->lsn;
  iso9660_stat_free(self);
  if (listed_.try_emplace(sector, key).first->second != key) {  // leads back to a folder listed before
    problems_.damaged = true;
    return false;
  }
  items.clear();
  if (!read_folder(iso_path, items)) {
    problems_.damaged = true;
    return false;
  }
  entries.reserve(items.size());
  for (const Listed& item : items) {
    entries.push_back(item.found);
    if (item.found.attribute == attribute_directory && !item.iso_name.empty()) {
      std::string child = key.empty() ? std::string(item.found.name_text()) : key + "\\" + std::string(item.found.name_text());
      folders_.try_emplace(child, (iso_path == "/" ? "/" : iso_path + "/") + item.iso_name);
    }
  }
  return true;
}

}  // namespace talvor
