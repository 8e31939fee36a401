#include "store/entry_details.h"

#include <algorithm>
#include <limits>

namespace talvor {
namespace {

// Compaction pays off once the arena holds this much that nothing uses any more.
constexpr std::size_t compaction_threshold = std::size_t{1} << 20;

std::array<std::uint16_t, 3> pack(const WallClock& clock) {
  if (!clock.known()) return {};
  const std::uint64_t bits = static_cast<std::uint64_t>(static_cast<std::uint16_t>(clock.year)) << 26 |
                             std::uint64_t{clock.month} << 22 | std::uint64_t{clock.day} << 17 |
                             std::uint64_t{clock.hour} << 12 | std::uint64_t{clock.minute} << 6 | clock.second;
  return {static_cast<std::uint16_t>(bits), static_cast<std::uint16_t>(bits >> 16), static_cast<std::uint16_t>(bits >> 32)};
}

WallClock unpack(const std::array<std::uint16_t, 3>& packed) {
  const std::uint64_t bits = std::uint64_t{packed[0]} | std::uint64_t{packed[1]} << 16 | std::uint64_t{packed[2]} << 32;
  WallClock clock;
  clock.year = static_cast<std::int16_t>(static_cast<std::uint16_t>(bits >> 26));
  clock.month = static_cast<std::uint8_t>(bits >> 22 & 15);
  clock.day = static_cast<std::uint8_t>(bits >> 17 & 31);
  clock.hour = static_cast<std::uint8_t>(bits >> 12 & 31);
  clock.minute = static_cast<std::uint8_t>(bits >> 6 & 63);
  clock.second = static_cast<std::uint8_t>(bits & 63);
  return clock;
}

}  // namespace

EntryDetails::EntryDetails() { folders_.emplace_back(); }

std::uint32_t EntryDetails::keep_name(std::string_view name) {
  // Grown by a quarter at a time, not doubled: the names are most of what is kept.
  if (names_.size() + name.size() > names_.capacity())
    names_.reserve(std::max(names_.size() + name.size(), names_.capacity() + names_.capacity() / 4 + 4096));
  const auto offset = static_cast<std::uint32_t>(names_.size());
  names_.append(name);
  return offset;
}

EntryDetails::FolderId EntryDetails::add_folder(FolderId parent, std::string_view name) {
  Folder folder;
  folder.parent = parent < folders_.size() ? parent : root_folder;
  folder.name_length = static_cast<std::uint32_t>(name.size());
  folder.name_offset = keep_name(name);
  folders_.push_back(folder);
  return static_cast<FolderId>(folders_.size() - 1);
}

void EntryDetails::folder_names(FolderId folder, std::vector<std::string_view>& names) const {
  names.clear();
  // Parents always come before their children, so the walk up ends at the root.
  for (FolderId at = folder; at != root_folder && at < folders_.size(); at = folders_[at].parent) {
    const Folder& f = folders_[at];
    names.emplace_back(names_.data() + f.name_offset, f.name_length);
    if (f.parent >= at) break;  // a table out of order must not make the walk go round
  }
  std::reverse(names.begin(), names.end());
}

void EntryDetails::append_folder_path(std::string& out, const View& view) const {
  if (!view.known) return;
  // Walked up twice, from the folder to the root: once for the length, once writing the names
  // from the end, so the path is built in place without a list of its parts.
  auto up = [this](FolderId at) { return at != root_folder && at < folders_.size() && folders_[at].parent < at; };
  std::size_t length = 0;
  for (FolderId at = view.folder; up(at); at = folders_[at].parent) length += 1 + folders_[at].name_length;
  if (length == 0) {
    out.push_back('\\');
    return;
  }
  std::size_t end = out.size() + length;
  out.resize(end);
  for (FolderId at = view.folder; up(at); at = folders_[at].parent) {
    const Folder& f = folders_[at];
    end -= f.name_length;
    names_.copy(out.data() + end, f.name_length, f.name_offset);
    out[--end] = '\\';
  }
}

void EntryDetails::append_location(std::string& out, const View& view) const {
  if (!view.known) return;
  if (view.folder != root_folder) append_folder_path(out, view);
  out.push_back('\\');
  out.append(view.long_name);
}

EntryDetails::View EntryDetails::get(std::size_t slot) const {
  if (slot >= details_.size() || details_[slot].name_length == 0) return {};
  const Detail& d = details_[slot];
  return {true, d.bytes, d.folder, std::string_view(names_.data() + d.name_offset, d.name_length), unpack(d.modified)};
}

void EntryDetails::set(std::size_t slot, std::uint64_t bytes, FolderId folder, std::string_view long_name,
                       const WallClock& modified) {
  if (long_name.empty()) return;
  clear(slot);
  if (slot >= details_.size()) {
    const std::size_t wanted = std::max(slot + 1, details_.size() + details_.size() / 4 + 1024);
    if (wanted > details_.capacity()) details_.reserve(wanted);
    details_.resize(wanted);
  }
  Detail& d = details_[slot];
  d.bytes = bytes;
  d.folder = folder < folders_.size() ? folder : root_folder;
  const std::size_t length = std::min<std::size_t>(long_name.size(), std::numeric_limits<std::uint16_t>::max());
  d.name_length = static_cast<std::uint16_t>(length);
  d.name_offset = keep_name(long_name.substr(0, length));
  d.modified = pack(modified);
  ++known_;
  live_name_bytes_ += length;
}

void EntryDetails::clear(std::size_t slot, bool compact_now) {
  if (slot >= details_.size() || details_[slot].name_length == 0) return;
  live_name_bytes_ -= details_[slot].name_length;
  details_[slot] = Detail{};
  --known_;
  if (compact_now) compact_if_worth_it();
}

void EntryDetails::compact_if_worth_it() {
  if (known_ == 0) {
    clear_all();
  } else if (names_.size() > 2 * live_name_bytes_ + compaction_threshold) {
    compact();
  }
}

void EntryDetails::clear_all() {
  details_.clear();
  folders_.assign(1, Folder{});
  names_.clear();
  known_ = 0;
  live_name_bytes_ = 0;
}

void EntryDetails::compact() {
  // The folders still used: those of the details and their ancestors, numbered anew in the
  // old order (a parent before its children).
  constexpr FolderId unused = std::numeric_limits<FolderId>::max();
  std::vector<FolderId> renumbered(folders_.size(), unused);
  renumbered[root_folder] = root_folder;
  for (const Detail& d : details_) {
    if (d.name_length == 0) continue;
    for (FolderId at = d.folder; renumbered[at] == unused; at = folders_[at].parent) renumbered[at] = 0;
  }
  std::vector<Folder> folders(1);
  std::string names;
  names.reserve(live_name_bytes_);
  for (FolderId id = 1; id < folders_.size(); ++id) {
    if (renumbered[id] == unused) continue;
    Folder f = folders_[id];
    Folder kept;
    kept.parent = renumbered[f.parent];
    kept.name_offset = static_cast<std::uint32_t>(names.size());
    kept.name_length = f.name_length;
    names.append(names_, f.name_offset, f.name_length);
    renumbered[id] = static_cast<FolderId>(folders.size());
    folders.push_back(kept);
  }
  for (Detail& d : details_) {
    if (d.name_length == 0) continue;
    const auto offset = static_cast<std::uint32_t>(names.size());
    names.append(names_, d.name_offset, d.name_length);
    d.name_offset = offset;
    d.folder = renumbered[d.folder];
  }
  folders_ = std::move(folders);
  names_ = std::move(names);
}

std::size_t EntryDetails::memory_bytes() const {
  return details_.capacity() * sizeof(Detail) + folders_.capacity() * sizeof(Folder) + names_.capacity();
}

}  // namespace talvor
