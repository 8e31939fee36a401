#include "listing/duplicates.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace talvor {
namespace {

constexpr std::size_t name_ext_width = name_width + ext_width;

bool same_name_ext(const FileEntry& a, const FileEntry& b) {
  return std::memcmp(a.key.data(), b.key.data(), name_ext_width) == 0;
}

bool same_code(const FileEntry& a, const FileEntry& b) { return a.dir_code() == b.dir_code(); }

// Size, then the packed date: what a group shares, and the order of a name's groups.
std::pair<std::int64_t, int> size_date(const FileEntry& e) {
  return {static_cast<std::int64_t>(e.size_k), e.date[1] << 8 | e.date[0]};
}

bool takes_part(const FileEntry& entry, const DuplicateSelection& selection) {
  if (!selection.patterns.empty() &&
      std::none_of(selection.patterns.begin(), selection.patterns.end(),
                   [&entry](const FilePattern& p) { return entry_matches(p, entry); })) {
    return false;
  }
  return selection.filter.passes(entry);
}

// In a sorted list the first and the last entry would tell; a hand-made index file may hold
// an unsorted list, so every entry is looked at.
bool spans_two_codes(DuplicateGroup group) {
  return std::any_of(group.begin() + 1, group.end(), [&](const FileEntry* e) { return !same_code(*group.front(), *e); });
}

class GroupFinder {
 public:
  GroupFinder(const DuplicateSelection& selection, const std::function<void(DuplicateGroup)>& found)
      : selection_(selection), found_(found) {}

  // Groups the taking-part entries of one name and extension.
  void close_run() {
    if (run_.size() >= 2 && spans_two_codes(run_)) {
      if (selection_.by_name) {
        report(run_);
      } else {
        split_by_size_and_date();
      }
    }
    run_.clear();
  }
  void add(const FileEntry* entry) {
    if (!run_.empty() && !same_name_ext(*run_.front(), *entry)) close_run();
    run_.push_back(entry);
  }
  std::int64_t groups() const { return groups_; }

 private:
  void split_by_size_and_date() {
    const auto first = size_date(*run_.front());
    if (std::all_of(run_.begin() + 1, run_.end(), [first](const FileEntry* e) { return size_date(*e) == first; })) {
      report(run_);  // the common case: true copies only, no sort needed
      return;
    }
    // A stable sort keeps the code order inside each group of equal size and date.
    std::stable_sort(run_.begin(), run_.end(),
                     [](const FileEntry* a, const FileEntry* b) { return size_date(*a) < size_date(*b); });
    auto begin = run_.begin();
    while (begin != run_.end()) {
      const auto key = size_date(**begin);
      auto end = std::find_if(begin, run_.end(), [key](const FileEntry* e) { return size_date(*e) != key; });
      DuplicateGroup group(&*begin, static_cast<std::size_t>(end - begin));
      if (group.size() >= 2 && spans_two_codes(group)) report(group);
      begin = end;
    }
  }
  void report(DuplicateGroup group) {
    ++groups_;
    found_(group);
  }

  const DuplicateSelection& selection_;
  const std::function<void(DuplicateGroup)>& found_;
  std::vector<const FileEntry*> run_;
  std::int64_t groups_ = 0;
};

}  // namespace

std::int64_t find_duplicate_groups(const IndexStore& store, const DuplicateSelection& selection,
                                   const std::function<void(DuplicateGroup)>& found) {
  GroupFinder finder(selection, found);
  for (const FileEntry* entry = store.first_entry(); !store.is_entry_tail(entry); entry = entry->next) {
    if (takes_part(*entry, selection)) finder.add(entry);
  }
  finder.close_run();
  return finder.groups();
}

std::int64_t find_duplicate_groups(std::span<const FileEntry> entries, const DuplicateSelection& selection,
                                   const std::function<void(DuplicateGroup)>& found) {
  GroupFinder finder(selection, found);
  for (const FileEntry& entry : entries) {
    if (takes_part(entry, selection)) finder.add(&entry);
  }
  finder.close_run();
  return finder.groups();
}

}  // namespace talvor
