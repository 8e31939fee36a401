#include "store/entry_details.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace talvor {
namespace {

// Compaction pays off once the arena holds this much that nothing uses any more.
constexpr std::size_t compaction_threshold = std::size_t{1} << 20;

// A time in 32 bits: the fields as digits of a mixed radix (second 0-60, minute, hour, day 1-31,
// month, year from 1970), plus one so that 0 stays "not known". 131 years fit below 2^32.
constexpr int first_year = 1970;
constexpr int packed_years = 131;

bool pack(const WallClock& clock, std::uint32_t& packed) {
  if (!clock.known()) {
    packed = 0;
    return true;
  }
  if (clock.year < first_year || clock.year >= first_year + packed_years || clock.month < 1 || clock.month > 12 ||
      clock.day < 1 || clock.day > 31 || clock.hour > 23 || clock.minute > 59 || clock.second > 60) {
    return false;
  }
  std::uint64_t value = static_cast<std::uint64_t>(clock.year - first_year);
  value = value * 12 + (clock.month - 1u);
  value = value * 31 + (clock.day - 1u);
  value = value * 24 + clock.hour;
  value = value * 60 + clock.minute;
  value = value * 61 + clock.second;
  packed = static_cast<std::uint32_t>(value + 1);
  return true;
}

WallClock unpack(std::uint32_t packed) {
  WallClock clock;
  if (packed == 0) return clock;
  std::uint32_t value = packed - 1;
  clock.second = static_cast<std::uint8_t>(value % 61);
  value /= 61;
  clock.minute = static_cast<std::uint8_t>(value % 60);
  value /= 60;
  clock.hour = static_cast<std::uint8_t>(value % 24);
  value /= 24;
  clock.day = static_cast<std::uint8_t>(value % 31 + 1);
  value /= 31;
  clock.month = static_cast<std::uint8_t>(value % 12 + 1);
  clock.year = static_cast<std::int16_t>(value / 12 + first_year);
  return clock;
}

}  // namespace

EntryDetails::EntryDetails() { folders_.emplace_back(); }

EntryDetails::FolderId EntryDetails::add_folder(FolderId parent, std::string_view name) {
  Folder folder;
  folder.parent = parent < folders_.size() ? parent : root_folder;
  folder.name = names_.add(name);
  folders_.push_back(folder);
  all_paths_made_ = false;
  return static_cast<FolderId>(folders_.size() - 1);
}

void EntryDetails::folder_names(FolderId folder, std::vector<std::string_view>& names) const {
  names.clear();
  // Parents always come before their children, so the walk up ends at the root.
  for (FolderId at = folder; at != root_folder && at < folders_.size(); at = folders_[at].parent) {
    names.push_back(folder_name(at));
    if (folders_[at].parent >= at) break;  // a table out of order must not make the walk go round
  }
  std::reverse(names.begin(), names.end());
}

bool EntryDetails::goes_up(FolderId folder) const {
  return folder != root_folder && folder < folders_.size() && folders_[folder].parent < folder;
}

std::optional<std::string_view> EntryDetails::made_path(FolderId folder) const {
  if (all_paths_made_) {  // read only, as threads may be reading side by side
    if (!goes_up(folder)) return std::string_view();
    const MadePath& made = made_paths_[folder];
    if (made.start == 0) return std::nullopt;
    return std::string_view(path_text_.data() + made.start - 1, made.length);
  }
  if (made_paths_.size() < folders_.size()) made_paths_.resize(folders_.size());
  // The folders up to the first whose path is made (or the root), then made from the top down.
  std::vector<FolderId>& chain = path_chain_;
  chain.clear();
  FolderId at = folder;
  for (; goes_up(at) && made_paths_[at].start == 0; at = folders_[at].parent) chain.push_back(at);
  std::size_t from = goes_up(at) ? made_paths_[at].start - 1 : 0;
  std::size_t length = goes_up(at) ? made_paths_[at].length : 0;
  const std::size_t most = std::max<std::size_t>(std::size_t{1} << 20, 256 * folders_.size());
  for (std::size_t i = chain.size(); i-- > 0;) {
    const std::string_view name = folder_name(chain[i]);
    const std::size_t made = length + 1 + name.size();
    if (path_text_.size() + made > std::min<std::size_t>(most, UINT32_MAX)) return std::nullopt;
    path_text_.reserve(path_text_.size() + made);  // the parent's path is copied from within
    const std::size_t start = path_text_.size();
    path_text_.append(path_text_.data() + from, length);
    path_text_.push_back('\\');
    path_text_.append(name);
    made_paths_[chain[i]] = {static_cast<std::uint32_t>(start + 1), static_cast<std::uint32_t>(made)};
    from = start;
    length = made;
  }
  return std::string_view(path_text_.data() + from, length);
}

void EntryDetails::make_all_paths() const {
  if (all_paths_made_) return;
  // Parents come before their children, so each path is made from its parent's.
  for (FolderId folder = 1; folder < folders_.size(); ++folder) {
    if (!made_path(folder)) break;  // what is kept of paths is full: the rest are walked
  }
  if (made_paths_.size() < folders_.size()) made_paths_.resize(folders_.size());
  all_paths_made_ = true;
}

void EntryDetails::append_folder_path(std::string& out, const View& view) const {
  if (!view.known) return;
  if (const std::optional<std::string_view> made = made_path(view.folder)) {
    if (made->empty()) {
      out.push_back('\\');
    } else {
      out.append(*made);
    }
    return;
  }
  // Beyond what is kept of paths made: walked up twice, from the folder to the root, once for
  // the length, once writing the names from the end, so the path is built in place.
  std::size_t length = 0;
  for (FolderId at = view.folder; goes_up(at); at = folders_[at].parent) length += 1 + folder_name(at).size();
  if (length == 0) {
    out.push_back('\\');
    return;
  }
  std::size_t end = out.size() + length;
  out.resize(end);
  for (FolderId at = view.folder; goes_up(at); at = folders_[at].parent) {
    const std::string_view name = folder_name(at);
    end -= name.size();
    name.copy(out.data() + end, name.size());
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
  const Detail* d = find(slot);
  if (d == nullptr) return {};
  View view{true, d->bytes, d->folder, names_.at(d->name), {}};
  if (d->bytes == wide) {
    const Wide& w = wide_.at(slot);
    view.bytes = w.bytes;
    view.modified = w.modified;
  } else {
    view.modified = unpack(d->modified);
  }
  return view;
}

EntryDetails::Detail& EntryDetails::make(std::size_t slot) {
  const std::size_t chunk = slot >> chunk_bits;
  if (chunk >= chunks_.size()) chunks_.resize(chunk + 1);
  if (chunks_[chunk] == nullptr) chunks_[chunk] = std::make_unique<Detail[]>(chunk_slots);
  return chunks_[chunk][slot & (chunk_slots - 1)];
}

void EntryDetails::set(std::size_t slot, std::uint64_t bytes, FolderId folder, std::string_view long_name,
                       const WallClock& modified) {
  if (long_name.empty()) return;
  clear(slot);
  long_name = long_name.substr(0, NameArena::longest_name);
  const std::uint32_t name = names_.add(long_name);
  if (name == NameArena::none) return;  // 4 GiB of names: nothing more is kept
  keep(make(slot), slot, bytes, folder, name, long_name.size(), modified);
}

void EntryDetails::set_kept(std::size_t slot, std::uint64_t bytes, FolderId folder, std::uint32_t long_name,
                            std::size_t length, const WallClock& modified) {
  if (long_name == NameArena::none || length == 0) return;
  Detail& d = make(slot);
  if (d.name != NameArena::none) clear(slot, false);  // no compaction: the names the caller holds stay put
  keep(d, slot, bytes, folder, long_name, length, modified);
}

void EntryDetails::keep(Detail& d, std::size_t slot, std::uint64_t bytes, FolderId folder, std::uint32_t name,
                        std::size_t length, const WallClock& modified) {
  d.name = name;
  d.folder = folder < folders_.size() ? folder : root_folder;
  std::uint32_t packed = 0;
  if (bytes < wide && pack(modified, packed)) {
    d.bytes = static_cast<std::uint32_t>(bytes);
    d.modified = packed;
  } else {
    d.bytes = wide;
    d.modified = 0;
    wide_[slot] = Wide{bytes, modified};
  }
  ++known_;
  live_name_bytes_ += NameArena::cost(length);
}

void EntryDetails::move_slots(const std::vector<std::size_t>& from, const std::vector<std::size_t>& to) {
  struct Moving {
    Detail detail;
    Wide wide_part;
  };
  std::vector<Moving> moving(from.size());
  for (std::size_t i = 0; i < from.size(); ++i) {
    const Detail* d = find(from[i]);
    if (d == nullptr) continue;
    moving[i].detail = *d;
    if (d->bytes == wide) {
      moving[i].wide_part = wide_.at(from[i]);
      wide_.erase(from[i]);
    }
    chunks_[from[i] >> chunk_bits][from[i] & (chunk_slots - 1)] = Detail{};
  }
  // The same details stay known, with the same names: the counts do not change.
  for (std::size_t i = 0; i < to.size(); ++i) {
    if (moving[i].detail.name == NameArena::none) continue;
    make(to[i]) = moving[i].detail;
    if (moving[i].detail.bytes == wide) wide_[to[i]] = moving[i].wide_part;
  }
}

void EntryDetails::clear(std::size_t slot, bool compact_now) {
  const Detail* found = find(slot);
  if (found == nullptr) return;
  Detail& d = chunks_[slot >> chunk_bits][slot & (chunk_slots - 1)];
  live_name_bytes_ -= NameArena::cost(names_.at(d.name).size());
  if (d.bytes == wide) wide_.erase(slot);
  d = Detail{};
  --known_;
  if (compact_now) compact_if_worth_it();
}

void EntryDetails::compact_if_worth_it() {
  if (known_ == 0) {
    clear_all();
  } else if (names_.used_bytes() > 2 * live_name_bytes_ + compaction_threshold) {
    compact();
  }
}

void EntryDetails::clear_all() {
  chunks_.clear();
  chunks_.shrink_to_fit();
  folders_.assign(1, Folder{});
  names_.clear();
  wide_.clear();
  forget_made_paths();
  known_ = 0;
  live_name_bytes_ = 0;
}

void EntryDetails::forget_made_paths() {
  made_paths_.clear();
  made_paths_.shrink_to_fit();
  path_text_.clear();
  path_text_.shrink_to_fit();
  all_paths_made_ = false;
}

void EntryDetails::compact() {
  // The folders still used: those of the details and their ancestors, numbered anew in the
  // old order (a parent before its children).
  constexpr FolderId unused = std::numeric_limits<FolderId>::max();
  std::vector<FolderId> renumbered(folders_.size(), unused);
  renumbered[root_folder] = root_folder;
  auto each_detail = [this](auto&& visit) {
    for (Chunk& chunk : chunks_) {
      if (chunk == nullptr) continue;
      for (std::size_t i = 0; i < chunk_slots; ++i) {
        if (chunk[i].name != NameArena::none) visit(chunk[i]);
      }
    }
  };
  each_detail([&](const Detail& d) {
    for (FolderId at = d.folder; renumbered[at] == unused; at = folders_[at].parent) renumbered[at] = 0;
  });
  std::vector<Folder> folders(1);
  NameArena names;
  for (FolderId id = 1; id < folders_.size(); ++id) {
    if (renumbered[id] == unused) continue;
    Folder kept;
    kept.parent = renumbered[folders_[id].parent];
    kept.name = names.add(folder_name(id));
    renumbered[id] = static_cast<FolderId>(folders.size());
    folders.push_back(kept);
  }
  each_detail([&](Detail& d) {
    d.name = names.add(names_.at(d.name));
    d.folder = renumbered[d.folder];
  });
  folders_ = std::move(folders);
  folders_.shrink_to_fit();
  names_ = std::move(names);
  forget_made_paths();
}

std::size_t EntryDetails::memory_bytes() const {
  std::size_t chunks = 0;
  for (const Chunk& chunk : chunks_) chunks += chunk != nullptr ? chunk_slots * sizeof(Detail) : 0;
  // A side table's node: its slot, its Wide and the allocator's and the hash's share.
  constexpr std::size_t wide_node = sizeof(std::size_t) + sizeof(Wide) + 2 * sizeof(void*);
  return chunks + chunks_.capacity() * sizeof(Chunk) + folders_.capacity() * sizeof(Folder) + names_.memory_bytes() +
         made_paths_.capacity() * sizeof(MadePath) + path_text_.capacity() + path_chain_.capacity() * sizeof(FolderId) +
         wide_.bucket_count() * sizeof(void*) + wide_.size() * wide_node;
}

}  // namespace talvor
