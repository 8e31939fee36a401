#include "disk/iso_source.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "disk/short_names.h"

namespace talvor {
namespace {

// The name DOS showed: without ";version" and without the "." that ends a name without extension.
std::string_view dos_name(std::span<const std::uint8_t> identifier) {
  std::string_view name(reinterpret_cast<const char*>(identifier.data()), identifier.size());
  name = name.substr(0, name.find(';'));
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  return name;
}

}  // namespace

DosDateTime packed_recording_date(const std::array<std::uint8_t, 7>& when) {
  const int year = 1900 + when[0];
  if (year < 1980) return earliest_dos_date_time;
  if (year > 2107) return latest_dos_date_time;
  return {static_cast<std::uint16_t>((year - 1980) << 9 | (when[1] & 15) << 5 | (when[2] & 31)),
          static_cast<std::uint16_t>((when[3] & 31) << 11 | (when[4] & 63) << 5 | (std::min<int>(when[5], 59) / 2))};
}

IsoSource::IsoSource(ImageReader image, IsoExtent root, const CodePage& code_page)
    : image_(std::move(image)), reader_(image_), code_page_(code_page) {
  start_ = FolderHandle{root.sector, 0, root.bytes};
}

bool IsoSource::list_folder(const FolderHandle& folder, bool, std::vector<ListedEntry>& entries) {
  constexpr std::uint64_t most = std::numeric_limits<std::uint32_t>::max();
  if (folder.identity > most || folder.reach > most) return false;
  const bool started = reader_.start({static_cast<std::uint32_t>(folder.identity), static_cast<std::uint32_t>(folder.reach)});
  names_.clear();
  bool first = true;
  for (std::span<const std::uint8_t> sector = started ? reader_.next_sector() : std::span<const std::uint8_t>{};
       !sector.empty(); sector = reader_.next_sector()) {
    first = false;
    IsoRecord record;
    std::size_t length = 0;
    for (std::size_t at = 0;; at += length) {
      IsoRecordRead read = read_iso_record(sector, at, record, length);
      if (read == IsoRecordRead::damaged) problems_.damaged = true;
      if (read != IsoRecordRead::record) break;
      if (record.is_self_or_parent()) continue;
      ListedEntry& entry = entries.emplace_back();
      entry.found.attribute = record.is_directory() ? attribute_directory : attribute_read_only;
      DosDateTime stamp = packed_recording_date(record.recorded);
      entry.found.date = stamp.date;
      entry.found.time = stamp.time;
      entry.found.size = record.extent.bytes;
      if (record.is_directory()) entry.folder = FolderHandle{record.extent.sector, 0, record.extent.bytes};
      names_.emplace_back(dos_name(record.identifier));
    }
  }
  if (reader_.damaged()) problems_.damaged = true;
  // Nothing of the folder could be read at all.
  if (first && reader_.damaged()) return false;
  std::vector<std::string_view> views(names_.begin(), names_.end());
  std::vector<std::string> aliases = make_short_names(views, code_page_);
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i].found.set_name(aliases[i]);
  return true;
}

}  // namespace talvor
