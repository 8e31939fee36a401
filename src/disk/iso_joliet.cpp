#include "disk/iso_joliet.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "disk/disk_names.h"

namespace talvor {
namespace {

constexpr std::uint32_t whole_folder = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t no_witness = std::numeric_limits<std::uint64_t>::max();
constexpr std::size_t most_tail = 4;
constexpr std::size_t long_cut_length = 30;

// How alike an ISO name is to a Joliet name, the best last.
enum Likeness : std::uint8_t { unlike = 0, with_tail = 1, cut = 2, whole = 3 };

std::uint64_t key_of(IsoExtent extent) { return std::uint64_t{extent.sector} << 32 | extent.bytes; }

bool is_file_of_data(const IsoItem& item) { return !item.is_directory() && item.first.bytes > 0; }

// A Joliet identifier (UCS-2, big-endian) as a long name, without ";version" and a final ".";
// empty when a long name cannot hold it.
std::string decoded_name(std::string_view identifier) {
  std::vector<char16_t> units;
  if (identifier.size() % 2 != 0) return {};
  for (std::size_t i = 0; i < identifier.size(); i += 2) {
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(identifier[i]) << 8 |
                                          static_cast<unsigned char>(identifier[i + 1])));
  }
  // Only the last ";" with nothing but digits after it begins the version.
  const auto version = std::find(units.rbegin(), units.rend(), u';');
  if (version != units.rend() && std::all_of(units.rbegin(), version, [](char16_t u) { return u >= u'0' && u <= u'9'; })) {
    units.erase(std::prev(version.base()), units.end());
  }
  if (!units.empty() && units.back() == u'.') units.pop_back();
  std::string name;
  if (!append_utf16_name(units, name)) return {};
  return name;
}

char capital(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Letters and digits are kept in every form of a name; any other character stands as "_".
bool is_letter_or_digit(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

char form_character(char c) { return is_letter_or_digit(c) ? capital(c) : '_'; }

// A tail a mastering tool puts on a name that clashed: digits and capitals, a digit among them.
bool is_tail(std::string_view tail) {
  return std::all_of(tail.begin(), tail.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }) &&
         std::any_of(tail.begin(), tail.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string JolietNames::IsoForm::whole() const { return base + "." + extension; }

// A name's form, split at its last "." (a leading "." begins the base name); in UTF-8 by
// bytes, one "_" for each byte of a character beyond ASCII, else one for each character.
JolietNames::IsoForm JolietNames::form_of(std::string_view name, bool bytes) {
  std::size_t dot = name.rfind('.');
  if (dot == 0) dot = std::string_view::npos;
  IsoForm form;
  for (std::size_t k = 0; k < name.size(); ++k) {
    if (k == dot) continue;
    const auto byte = static_cast<unsigned char>(name[k]);
    // A UTF-8 continuation byte is part of the character before it.
    if (!bytes && byte >= 0x80 && byte < 0xC0) continue;
    (dot == std::string_view::npos || k < dot ? form.base : form.extension).push_back(form_character(name[k]));
  }
  return form;
}

namespace {

// Whether iso is the start of joliet.
bool starts(std::string_view iso, std::string_view joliet) { return joliet.substr(0, iso.size()) == iso; }

// eight_three: the folder's ISO names all fit 8.3, so any may be cut to it.
Likeness likeness(const JolietNames::IsoForm& iso, const JolietNames::IsoForm& joliet, bool eight_three) {
  // A name is cut where a mastering tool cuts: to 8.3, or a long name at 31 characters (30
  // allowed for a dot left out); an extension is cut, not dropped.
  const bool long_cut = iso.base.size() + 1 + iso.extension.size() >= long_cut_length;
  const bool base_cut = long_cut || (eight_three && iso.base.size() == 8);
  const bool extension_cut = long_cut || (eight_three && iso.extension.size() == 3);
  if (iso.extension.empty() != joliet.extension.empty() || !starts(iso.extension, joliet.extension) ||
      (iso.extension.size() < joliet.extension.size() && !extension_cut)) {
    return unlike;
  }
  const bool whole_extension = iso.extension.size() == joliet.extension.size();
  if ((!iso.base.empty() || joliet.base.empty()) && starts(iso.base, joliet.base)) {
    if (iso.base.size() == joliet.base.size()) return whole_extension ? whole : cut;
    if (base_cut) return cut;
  }
  const std::string_view base = iso.base;
  for (std::size_t tail = 1; tail <= most_tail && tail < base.size(); ++tail) {
    if (is_tail(base.substr(base.size() - tail)) && starts(base.substr(0, base.size() - tail), joliet.base)) return with_tail;
  }
  return unlike;
}

// Records of both trees that share something (an extent, a witness).
struct Sharing {
  std::vector<std::size_t> primary;
  std::vector<std::size_t> joliet;
};

}  // namespace

JolietNames::JolietNames(const ImageReader& image, const IsoVolumeStart& volume, const RockRidgeNames* rock_ridge)
    : reader_(image, volume.offset), rock_ridge_(rock_ridge) {
  if (volume.joliet_root) joliet_of_.emplace(volume.root.sector, *volume.joliet_root);
}

void JolietNames::take(const IsoItem& primary, std::size_t primary_index, std::size_t joliet, std::string& name) {
  taken_[joliet] = true;
  paired_[primary_index] = true;
  name = decoded_[joliet];
  if (primary.is_directory()) joliet_of_[primary.first.sector] = joliet_[joliet].first;
}

void JolietNames::name(IsoExtent folder, const std::vector<IsoItem>& items, std::vector<std::string>& names) {
  names.assign(items.size(), std::string());
  const auto found = joliet_of_.find(folder.sector);
  if (found == joliet_of_.end()) return;
  (void)read_iso_folder(reader_, found->second, nullptr, whole_folder, joliet_);
  decoded_.clear();
  forms_.clear();
  for (const IsoItem& item : joliet_) {
    const std::string& decoded = decoded_.emplace_back(decoded_name(item.identifier));
    forms_.push_back({form_of(decoded, /*bytes=*/false), form_of(decoded, /*bytes=*/true)});
  }
  eight_three_ = std::all_of(items.begin(), items.end(), [](const IsoItem& item) {
    const IsoForm form = form_of(iso_name(item.identifier), /*bytes=*/true);
    return form.base.size() <= 8 && form.extension.size() <= 3;
  });
  taken_.assign(joliet_.size(), false);
  paired_.assign(items.size(), false);
  pair_files(items, names);
  pair_folders(items, names);
}

void JolietNames::pair_files(const std::vector<IsoItem>& items, std::vector<std::string>& names) {
  std::unordered_map<std::uint64_t, Sharing> by_extent;
  Sharing empty;
  for (std::size_t j = 0; j < joliet_.size(); ++j) {
    if (joliet_[j].is_directory()) continue;
    if (is_file_of_data(joliet_[j])) {
      by_extent[key_of(joliet_[j].first)].joliet.push_back(j);
    } else {
      empty.joliet.push_back(j);
    }
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].is_directory()) continue;
    if (!is_file_of_data(items[i])) {
      empty.primary.push_back(i);
    } else if (auto same = by_extent.find(key_of(items[i].first)); same != by_extent.end()) {
      same->second.primary.push_back(i);
    }
  }
  for (auto& [key, sharing] : by_extent) {
    if (sharing.primary.size() == 1 && sharing.joliet.size() == 1) {
      take(items[sharing.primary[0]], sharing.primary[0], sharing.joliet[0], names[sharing.primary[0]]);
    } else {
      pair_by_names(items, sharing.primary, sharing.joliet, nullptr, names);
    }
  }
  pair_by_names(items, empty.primary, empty.joliet, nullptr, names);
}

void JolietNames::pair_folders(const std::vector<IsoItem>& items, std::vector<std::string>& names) {
  Sharing left;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].is_directory()) left.primary.push_back(i);
  }
  for (std::size_t j = 0; j < joliet_.size(); ++j) {
    if (joliet_[j].is_directory()) left.joliet.push_back(j);
  }
  if (left.primary.empty() || left.joliet.empty()) return;

  // Witnesses of the primary items, then of the Joliet entries.
  std::vector<std::uint64_t> witnesses(items.size() + joliet_.size(), no_witness);
  std::unordered_map<std::uint64_t, Sharing> by_witness;
  for (std::size_t j : left.joliet) {
    witnesses[items.size() + j] = witness(joliet_[j].first, /*primary=*/false);
    if (witnesses[items.size() + j] != no_witness) by_witness[witnesses[items.size() + j]].joliet.push_back(j);
  }
  for (std::size_t i : left.primary) {
    // A folder moved to rr_moved holds files the Joliet tree has at the folder's place.
    witnesses[i] = items[i].relocated ? no_witness : witness(items[i].first, /*primary=*/true);
    if (auto same = by_witness.find(witnesses[i]); same != by_witness.end()) same->second.primary.push_back(i);
  }
  for (auto& [key, sharing] : by_witness) {
    if (sharing.primary.size() == 1 && sharing.joliet.size() == 1) {
      take(items[sharing.primary[0]], sharing.primary[0], sharing.joliet[0], names[sharing.primary[0]]);
    }
  }
  std::erase_if(left.primary, [&](std::size_t i) { return paired_[i]; });
  std::erase_if(left.joliet, [&](std::size_t j) { return taken_[j]; });
  pair_by_names(items, left.primary, left.joliet, &witnesses, names);
  std::erase_if(left.primary, [&](std::size_t i) { return paired_[i]; });
  std::erase_if(left.joliet, [&](std::size_t j) { return taken_[j]; });
  if (left.primary.size() == 1 && left.joliet.size() == 1) {
    const std::size_t i = left.primary[0];
    const std::size_t j = left.joliet[0];
    const std::uint64_t own = witnesses[i];
    const std::uint64_t other = witnesses[items.size() + j];
    if (own == no_witness || other == no_witness || own == other) take(items[i], i, j, names[i]);
  }
}

void JolietNames::pair_by_names(const std::vector<IsoItem>& items, const std::vector<std::size_t>& primary,
                                const std::vector<std::size_t>& joliet, const std::vector<std::uint64_t>* witnesses,
                                std::vector<std::string>& names) {
  const std::size_t n = primary.size();
  const std::size_t m = joliet.size();
  if (n == 0 || m == 0) return;
  auto apart = [&](std::size_t a, std::size_t b) {
    if (witnesses == nullptr) return false;
    const std::uint64_t own = (*witnesses)[primary[a]];
    const std::uint64_t other = (*witnesses)[items.size() + joliet[b]];
    return own != no_witness && other != no_witness && own != other;
  };
  std::vector<IsoForm> iso(n);
  for (std::size_t a = 0; a < n; ++a) iso[a] = form_of(iso_name(items[primary[a]].identifier), /*bytes=*/true);
  // The Joliet forms by base name, so that the names a base name starts are found together:
  // each record once, or twice where its two forms differ.
  struct Sorted {
    std::string_view base;
    std::size_t b;
  };
  std::vector<Sorted> sorted;
  for (std::size_t b = 0; b < m; ++b) {
    if (decoded_[joliet[b]].empty()) continue;
    const IsoForms& forms = forms_[joliet[b]];
    sorted.push_back({forms.by_character.base, b});
    if (forms.by_byte.base != forms.by_character.base) sorted.push_back({forms.by_byte.base, b});
  }
  std::sort(sorted.begin(), sorted.end(), [](const Sorted& x, const Sorted& y) { return x.base < y.base; });

  std::vector<bool> done_a(n, false);
  std::vector<bool> done_b(m, false);
  std::size_t compared = 0;
  // Sets alike[a] to the Joliet records left that the ISO name a is alike to: without a tail,
  // or also with one; false when that takes more than most_compared_by_name comparisons.
  std::vector<std::vector<std::size_t>> alike(n);
  auto find_alike = [&](std::size_t a, bool tails) {
    std::vector<std::size_t>& found = alike[a];
    found.clear();
    const std::string_view base = iso[a].base;
    auto compare_from = [&](std::string_view start) {
      auto at = std::lower_bound(sorted.begin(), sorted.end(), start,
                                 [](const Sorted& x, std::string_view y) { return x.base < y; });
      for (; at != sorted.end() && at->base.starts_with(start); ++at) {
        if (++compared > most_compared_by_name) return false;
        if (done_b[at->b] || apart(a, at->b)) continue;
        const IsoForms& forms = forms_[joliet[at->b]];
        const Likeness best = std::max(likeness(iso[a], forms.by_character, eight_three_),
                                       likeness(iso[a], forms.by_byte, eight_three_));
        if (best >= (tails ? with_tail : cut)) found.push_back(at->b);
      }
      return true;
    };
    if (base.empty()) return true;  // no name to go by: alike to none
    if (!compare_from(base)) return false;
    for (std::size_t tail = 1; tails && tail <= most_tail && tail < base.size(); ++tail) {
      if (is_tail(base.substr(base.size() - tail)) && !compare_from(base.substr(0, base.size() - tail))) return false;
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return true;
  };
  // Pairs records alike to each other alone; a pair made leaves the records alike to either
  // with one fewer, which may make them sure in turn.
  auto pair_sure = [&]() {
    std::vector<std::vector<std::size_t>> alike_b(m);
    std::vector<std::size_t> left_a(n, 0);
    std::vector<std::size_t> left_b(m, 0);
    std::vector<std::size_t> sure;  // a, or n + b, alike to one record left
    for (std::size_t a = 0; a < n; ++a) {
      if (done_a[a]) continue;
      left_a[a] = alike[a].size();
      for (std::size_t b : alike[a]) alike_b[b].push_back(a);
      if (left_a[a] == 1) sure.push_back(a);
    }
    for (std::size_t b = 0; b < m; ++b) {
      left_b[b] = alike_b[b].size();
      if (left_b[b] == 1) sure.push_back(n + b);
    }
    while (!sure.empty()) {
      const std::size_t x = sure.back();
      sure.pop_back();
      std::size_t a = x;
      std::size_t b = x - n;
      if (x < n) {
        if (done_a[a] || left_a[a] != 1) continue;
        b = *std::find_if(alike[a].begin(), alike[a].end(), [&](std::size_t y) { return !done_b[y]; });
      } else {
        if (done_b[b] || left_b[b] != 1) continue;
        a = *std::find_if(alike_b[b].begin(), alike_b[b].end(), [&](std::size_t y) { return !done_a[y]; });
      }
      if (left_a[a] != 1 || left_b[b] != 1) continue;
      take(items[primary[a]], primary[a], joliet[b], names[primary[a]]);
      done_a[a] = true;
      done_b[b] = true;
      for (std::size_t other : alike[a]) {
        if (!done_b[other] && --left_b[other] == 1) sure.push_back(n + other);
      }
      for (std::size_t other : alike_b[b]) {
        if (!done_a[other] && --left_a[other] == 1) sure.push_back(other);
      }
    }
  };
  // Names whole or cut first. A tail is read only among the records left: "IMG_0001" is
  // "IMG_0" with a tail as well, and any name with digits would be alike to its neighbours.
  for (const bool tails : {false, true}) {
    for (std::size_t a = 0; a < n; ++a) {
      if (!done_a[a] && !find_alike(a, tails)) return;
    }
    pair_sure();
  }
}

std::uint64_t JolietNames::witness(IsoExtent folder, bool primary) {
  if (auto known = witness_of_.find(key_of(folder)); known != witness_of_.end()) return known->second;
  // Bottom-up from an explicit stack: a folder is read when first met, its witness set when
  // all below it are done. A folder met again (one holding its own ancestor) adds nothing.
  struct Open {
    std::uint64_t key = 0;
    std::vector<IsoExtent> below;  // its subfolders
    std::size_t next = 0;          // of below, the next to go into
    std::uint64_t least = no_witness;
  };
  std::vector<Open> open;
  auto go_into = [&](IsoExtent extent) {
    witness_of_.emplace(key_of(extent), no_witness);
    Open& added = open.emplace_back();
    added.key = key_of(extent);
    (void)read_iso_folder(reader_, extent, primary ? rock_ridge_ : nullptr, whole_folder, inside_);
    for (const IsoItem& item : inside_) {
      if (item.is_directory() && !item.relocated) added.below.push_back(item.first);
      if (is_file_of_data(item)) added.least = std::min(added.least, key_of(item.first));
    }
  };
  go_into(folder);
  while (!open.empty()) {
    const std::size_t top = open.size() - 1;
    if (open[top].next < open[top].below.size()) {
      const IsoExtent below = open[top].below[open[top].next++];
      if (auto known = witness_of_.find(key_of(below)); known != witness_of_.end()) {
        open[top].least = std::min(open[top].least, known->second);
      } else {
        go_into(below);
      }
      continue;
    }
    const std::uint64_t least = open[top].least;
    witness_of_[open[top].key] = least;
    open.pop_back();
    if (!open.empty()) open.back().least = std::min(open.back().least, least);
  }
  return witness_of_[key_of(folder)];
}

}  // namespace talvor
