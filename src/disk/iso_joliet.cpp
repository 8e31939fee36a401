#include "disk/iso_joliet.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

#include "disk/disk_names.h"
#include "text/utf8.h"

namespace talvor {
namespace {

constexpr std::uint32_t whole_folder = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t joliet_sectors_compared = 16;
constexpr std::uint32_t primary_sectors_compared = 4;
constexpr std::size_t none = static_cast<std::size_t>(-1);

std::uint64_t key_of(IsoExtent extent) { return std::uint64_t{extent.sector} << 32 | extent.bytes; }

bool is_file_of_data(const IsoItem& item) { return !item.is_directory() && item.first.bytes > 0; }

// A Joliet identifier (UCS-2, big-endian) as a long name, without ";version" and a final ".";
// empty when a long name cannot hold it.
std::string decoded_name(std::string_view identifier) {
  std::vector<char16_t> units;
  if (identifier.size() % 2 != 0) return {};
  for (std::size_t i = 0; i < identifier.size(); i += 2) {
    auto unit = static_cast<char16_t>(static_cast<unsigned char>(identifier[i]) << 8 | static_cast<unsigned char>(identifier[i + 1]));
    if (unit == u';') break;
    units.push_back(unit);
  }
  if (!units.empty() && units.back() == u'.') units.pop_back();
  std::string name;
  if (!append_utf16_name(units, name)) return {};
  return name;
}

char capital(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string capitals(std::string_view name) {
  std::string result(name);
  for (char& c : result) c = capital(c);
  return result;
}

// A Joliet name as an ISO name would hold it: capitals, and "_" for each character other than
// a letter A to Z, a digit, "_" and ".".
std::string iso_form(std::string_view joliet) {
  std::string result;
  for (std::size_t at = 0; at < joliet.size();) {
    const Utf8Step step = next_utf8(joliet, at);
    at += step.length;
    const char32_t c = step.code_point.value_or(U'_');
    const bool kept = (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || c == U'_' || c == U'.';
    result.push_back(kept ? capital(static_cast<char>(c)) : '_');
  }
  return result;
}

// Entries that may match one primary entry, in directory order; taken ones are passed over.
struct Candidates {
  std::vector<std::size_t> list;
  std::size_t next = 0;

  std::size_t first_free(const std::vector<bool>& taken) {
    while (next < list.size() && taken[list[next]]) ++next;
    return next < list.size() ? list[next] : none;
  }
};

// What a Joliet entry is found by, besides its extent: the extent (8 bytes, or none for a
// folder) and a form of its name.
std::string name_key(std::uint64_t key, std::string_view form) {
  std::string result(reinterpret_cast<const char*>(&key), sizeof key);
  result += form;
  return result;
}

void add_name_keys(std::unordered_map<std::string, Candidates>& by_name, std::uint64_t key, const std::string& decoded,
                   std::size_t index) {
  if (decoded.empty()) return;
  std::string upper = capitals(decoded);
  std::string as_iso = iso_form(decoded);
  by_name[name_key(key, upper)].list.push_back(index);
  if (as_iso != upper) by_name[name_key(key, as_iso)].list.push_back(index);
}

std::size_t free_by_name(std::unordered_map<std::string, Candidates>& by_name, std::uint64_t key,
                         std::string_view identifier, const std::vector<bool>& taken) {
  auto found = by_name.find(name_key(key, capitals(iso_name(identifier))));
  return found == by_name.end() ? none : found->second.first_free(taken);
}

}  // namespace

JolietNames::JolietNames(const ImageReader& image, const IsoVolumeStart& volume) : reader_(image, volume.offset) {
  if (volume.joliet_root) joliet_of_.emplace(volume.root.sector, *volume.joliet_root);
}

void JolietNames::take(const IsoItem& primary, std::size_t joliet, std::string& name) {
  taken_[joliet] = true;
  name = decoded_[joliet];
  if (primary.is_directory()) joliet_of_[primary.first.sector] = joliet_[joliet].first;
}

void JolietNames::name(IsoExtent folder, const std::vector<IsoItem>& items, std::vector<std::string>& names) {
  names.assign(items.size(), std::string());
  const auto found = joliet_of_.find(folder.sector);
  if (found == joliet_of_.end()) return;
  (void)read_iso_folder(reader_, found->second, nullptr, whole_folder, joliet_);
  decoded_.clear();
  for (const IsoItem& item : joliet_) decoded_.push_back(decoded_name(item.identifier));
  taken_.assign(joliet_.size(), false);

  // Files: those with alike names among the Joliet files of the same extent first, then the
  // first of the same extent.
  std::unordered_map<std::uint64_t, Candidates> by_extent;
  std::unordered_map<std::string, Candidates> by_name;
  for (std::size_t j = 0; j < joliet_.size(); ++j) {
    if (joliet_[j].is_directory()) continue;
    by_extent[key_of(joliet_[j].first)].list.push_back(j);
    add_name_keys(by_name, key_of(joliet_[j].first), decoded_[j], j);
  }
  std::vector<bool> done(items.size(), false);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].is_directory()) continue;
    const std::size_t j = free_by_name(by_name, key_of(items[i].first), items[i].identifier, taken_);
    if (j != none) {
      take(items[i], j, names[i]);
      done[i] = true;
    }
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].is_directory() || done[i]) continue;
    auto same = by_extent.find(key_of(items[i].first));
    const std::size_t j = same == by_extent.end() ? none : same->second.first_free(taken_);
    if (j != none) take(items[i], j, names[i]);
  }
  match_folders(items, names);
}

void JolietNames::match_folders(const std::vector<IsoItem>& items, std::vector<std::string>& names) {
  std::vector<std::size_t> primary;
  std::vector<std::size_t> joliet;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].is_directory()) primary.push_back(i);
  }
  for (std::size_t j = 0; j < joliet_.size(); ++j) {
    if (joliet_[j].is_directory()) joliet.push_back(j);
  }
  if (primary.empty() || joliet.empty()) return;

  std::unordered_map<std::uint64_t, std::size_t> holder;  // a file's extent: the Joliet subfolder holding it
  for (std::size_t j : joliet) {
    (void)read_iso_folder(reader_, joliet_[j].first, nullptr, joliet_sectors_compared, inside_);
    for (const IsoItem& file : inside_) {
      if (is_file_of_data(file)) holder.try_emplace(key_of(file.first), j);
    }
  }
  std::vector<bool> matched(items.size(), false);
  for (std::size_t i : primary) {
    (void)read_iso_folder(reader_, items[i].first, nullptr, primary_sectors_compared, inside_);
    for (const IsoItem& file : inside_) {
      if (!is_file_of_data(file)) continue;
      auto held = holder.find(key_of(file.first));
      if (held == holder.end() || taken_[held->second]) continue;
      take(items[i], held->second, names[i]);
      matched[i] = true;
      break;
    }
  }
  std::unordered_map<std::string, Candidates> by_name;
  for (std::size_t j : joliet) add_name_keys(by_name, 0, decoded_[j], j);
  for (std::size_t i : primary) {
    if (matched[i]) continue;
    const std::size_t j = free_by_name(by_name, 0, items[i].identifier, taken_);
    if (j == none) continue;
    take(items[i], j, names[i]);
    matched[i] = true;
  }
  const auto left_primary = std::count_if(primary.begin(), primary.end(), [&](std::size_t i) { return !matched[i]; });
  const auto left_joliet = std::count_if(joliet.begin(), joliet.end(), [&](std::size_t j) { return !taken_[j]; });
  if (left_primary == 1 && left_joliet == 1) {
    const std::size_t i = *std::find_if(primary.begin(), primary.end(), [&](std::size_t p) { return !matched[p]; });
    const std::size_t j = *std::find_if(joliet.begin(), joliet.end(), [&](std::size_t q) { return !taken_[q]; });
    take(items[i], j, names[i]);
  }
}

}  // namespace talvor
