#include "catalogue/disk_changes.h"

#include <algorithm>
#include <span>
#include <utility>

#include "listing/listing_lines.h"

namespace talvor {
namespace {

constexpr std::size_t name_ext_width = name_width + ext_width;

using Entries = std::vector<const FileEntry*>;
using Run = std::span<const FileEntry* const>;

// The sort key of a scanned entry: the name as a big-endian number (which orders as its bytes
// do), then the extension likewise above the position found counted backwards, so the sort
// needs no stability and puts the later found first among equal names.
struct SortKey {
  std::uint64_t name = 0;
  std::uint64_t ext_and_position = 0;
  const FileEntry* entry = nullptr;

  bool operator<(const SortKey& other) const {
    return name != other.name ? name < other.name : ext_and_position < other.ext_and_position;
  }
};

constexpr int position_bits = 40;  // room for a trillion entries
constexpr std::uint64_t position_mask = (std::uint64_t{1} << position_bits) - 1;

SortKey sort_key(const FileEntry& e, std::uint64_t found) {
  SortKey key;
  for (std::size_t i = 0; i < name_width; ++i) key.name = key.name << 8 | static_cast<unsigned char>(e.key[i]);
  for (std::size_t i = name_width; i < name_ext_width; ++i)
    key.ext_and_position = key.ext_and_position << 8 | static_cast<unsigned char>(e.key[i]);
  key.ext_and_position = key.ext_and_position << position_bits | (position_mask - (found & position_mask));
  key.entry = &e;
  return key;
}

// The end of the run of entries with the name and extension of *begin.
Entries::const_iterator run_end(Entries::const_iterator begin, Entries::const_iterator end) {
  return std::find_if(begin, end, [&](const FileEntry* e) { return compare_name_ext(**begin, *e) != 0; });
}

class ChangeCollector {
 public:
  ChangeCollector(DiskChanges& result, const IndexStore& store) : result_(result), store_(store) {}

  // One name and extension: entries whose folder and long name both sides know are matched by
  // them first (a file moved to another folder is removed there and added here); the rest by
  // name alone, below.
  void compare_run(Run catalogued, Run scanned) {
    if (store_.details().known_count() == 0 || catalogued.empty() || scanned.empty()) {
      compare_by_name(catalogued, scanned);
      return;
    }
    // (location, position in scanned), sorted by location.
    std::vector<std::pair<std::string, std::size_t>> known_scanned;
    std::vector<std::uint64_t> scanned_bytes(scanned.size());  // by position in scanned
    for (std::size_t i = 0; i < scanned.size(); ++i) {
      const EntryDetails::View view = store_.detail(scanned[i]);
      if (!view.known) {  // a scan that kept no locations: by name alone
        compare_by_name(catalogued, scanned);
        return;
      }
      scanned_bytes[i] = view.bytes;
      known_scanned.emplace_back(std::string(), i);
      store_.details().append_location(known_scanned.back().first, view);
    }
    std::sort(known_scanned.begin(), known_scanned.end());
    std::vector<bool> scanned_paired(scanned.size());
    Entries unknown_catalogued;
    Entries removed;
    std::string location;
    for (const FileEntry* e : catalogued) {
      const EntryDetails::View view = store_.detail(e);
      if (!view.known) {
        unknown_catalogued.push_back(e);
        continue;
      }
      location.clear();
      store_.details().append_location(location, view);
      auto at = std::lower_bound(known_scanned.begin(), known_scanned.end(), location,
                                 [](const auto& item, const std::string& l) { return item.first < l; });
      while (at != known_scanned.end() && at->first == location && scanned_paired[at->second]) ++at;
      if (at == known_scanned.end() || at->first != location) {
        removed.push_back(e);
        continue;
      }
      scanned_paired[at->second] = true;
      // Both know the size in bytes: a file that grew within its K is changed too. (Not the time
      // to the second: that is local time, which another time zone or summer time would move.)
      if (size_and_date(*e) != size_and_date(*scanned[at->second]) || view.bytes != scanned_bytes[at->second]) {
        add(ChangeKind::changed, scanned[at->second], e);
      }
    }
    for (const FileEntry* e : removed) add(ChangeKind::removed, e, nullptr);
    // The scanned entries left, in their order, meet the catalogued ones without a location.
    Entries rest;
    for (std::size_t i = 0; i < scanned.size(); ++i)
      if (!scanned_paired[i]) rest.push_back(scanned[i]);
    compare_by_name(Run(unknown_catalogued), Run(rest));
  }

 private:
  // Entries matched by name and extension alone, as the header describes.
  void compare_by_name(Run catalogued, Run scanned) {
    if (catalogued.size() == 1 && scanned.size() == 1) {  // the common case
      if (size_and_date(*catalogued[0]) != size_and_date(*scanned[0])) add(ChangeKind::changed, scanned[0], catalogued[0]);
      return;
    }
    if (catalogued.empty() || scanned.empty()) {
      for (const FileEntry* e : catalogued) add(ChangeKind::removed, e, nullptr);
      for (const FileEntry* e : scanned) add(ChangeKind::added, e, nullptr);
      return;
    }
    std::vector<bool> catalogued_paired(catalogued.size());
    std::vector<bool> scanned_paired(scanned.size());
    pair_equal(catalogued, scanned, catalogued_paired, scanned_paired);
    Entries removed;
    Entries added;
    for (std::size_t i = 0; i < catalogued.size(); ++i)
      if (!catalogued_paired[i]) removed.push_back(catalogued[i]);
    for (std::size_t i = 0; i < scanned.size(); ++i)
      if (!scanned_paired[i]) added.push_back(scanned[i]);
    const std::size_t pairs = std::min(removed.size(), added.size());
    for (std::size_t i = 0; i < pairs; ++i) add(ChangeKind::changed, added[i], removed[i]);
    for (std::size_t i = pairs; i < removed.size(); ++i) add(ChangeKind::removed, removed[i], nullptr);
    for (std::size_t i = pairs; i < added.size(); ++i) add(ChangeKind::added, added[i], nullptr);
  }

  void add(ChangeKind kind, const FileEntry* entry, const FileEntry* previous) {
    result_.changes.push_back({kind, entry, previous});
    switch (kind) {
      case ChangeKind::added: ++result_.added; break;
      case ChangeKind::removed: ++result_.removed; break;
      case ChangeKind::changed: ++result_.changed; break;
    }
  }

  // Pairs entries of equal size and date, each side's first unpaired ones first: both sides
  // sorted by (size, date, position) and merged, so a run of k entries costs k log k.
  static void pair_equal(Run catalogued, Run scanned, std::vector<bool>& catalogued_paired,
                         std::vector<bool>& scanned_paired) {
    auto order = [](Run run) {
      std::vector<std::size_t> positions(run.size());
      for (std::size_t i = 0; i < run.size(); ++i) positions[i] = i;
      std::stable_sort(positions.begin(), positions.end(),
                       [&run](std::size_t a, std::size_t b) { return size_and_date(*run[a]) < size_and_date(*run[b]); });
      return positions;
    };
    const std::vector<std::size_t> c = order(catalogued);
    const std::vector<std::size_t> s = order(scanned);
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < c.size() && j < s.size()) {
      const auto left = size_and_date(*catalogued[c[i]]);
      const auto right = size_and_date(*scanned[s[j]]);
      if (left < right) {
        ++i;
      } else if (right < left) {
        ++j;
      } else {
        catalogued_paired[c[i++]] = true;
        scanned_paired[s[j++]] = true;
      }
    }
  }

  DiskChanges& result_;
  const IndexStore& store_;
};

}  // namespace

DiskChanges compare_disk(const IndexStore& store, std::string_view code, const ScanChain& chain) {
  // The scan in the order inserting it would leave it: sorted, the later found first among
  // equal names (as insert_chain does it). The sort runs on keys copied out of the entries, so
  // it does not chase a pointer for every comparison.
  std::vector<SortKey> keys;
  std::uint64_t found = 0;
  for (const FileEntry* e = chain.first(); e != nullptr; e = e->next) keys.push_back(sort_key(*e, found++));
  std::sort(keys.begin(), keys.end());
  Entries scanned;
  scanned.reserve(keys.size());
  for (const SortKey& k : keys) scanned.push_back(k.entry);

  // The disk's entries in list order, which is key order: a load sorts whatever a file holds.
  Entries catalogued;
  for (const FileEntry* e = store.first_entry(); !store.is_entry_tail(e); e = e->next) {
    if (e->dir_code() == code) catalogued.push_back(e);
  }

  DiskChanges result;
  ChangeCollector collector(result, store);
  auto c = catalogued.cbegin();
  auto s = scanned.cbegin();
  while (c != catalogued.cend() || s != scanned.cend()) {
    int order = 0;
    if (c == catalogued.cend()) {
      order = 1;
    } else if (s == scanned.cend()) {
      order = -1;
    } else {
      order = compare_name_ext(**c, **s);
    }
    const auto c_end = order <= 0 ? run_end(c, catalogued.cend()) : c;
    const auto s_end = order >= 0 ? run_end(s, scanned.cend()) : s;
    collector.compare_run(Run(c, c_end), Run(s, s_end));
    c = c_end;
    s = s_end;
  }
  return result;
}

void append_change_line(std::string& line, const DiskChange& change) {
  line.push_back(static_cast<char>(change.kind));
  line.push_back(' ');
  append_entry_line(line, *change.entry);
}

void append_change_counts(std::string& line, const DiskChanges& changes) {
  line.append(std::to_string(changes.added));
  line.append(" toegevoegd, ");
  line.append(std::to_string(changes.removed));
  line.append(" verwijderd, ");
  line.append(std::to_string(changes.changed));
  line.append(" veranderd");
}

}  // namespace talvor
