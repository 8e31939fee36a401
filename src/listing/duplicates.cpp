#include "listing/duplicates.h"

#include <algorithm>
#include <utility>

namespace talvor {
namespace {

bool same_name_ext(const FileEntry& a, const FileEntry& b) { return compare_name_ext(a, b) == 0; }

bool same_code(const FileEntry& a, const FileEntry& b) { return a.dir_code() == b.dir_code(); }

bool takes_part(const FileEntry& entry, const DuplicateSelection& selection) {
  if (!selection.patterns.empty() &&
      std::none_of(selection.patterns.begin(), selection.patterns.end(),
                   [&entry](const FilePattern& p) { return entry_matches(p, entry); })) {
    return false;
  }
  return selection.filter.passes(entry);
}

// A group's entries stand in code order (the list is in key order, and the split by size and
// date is stable), so its first and last entry tell.
bool spans_two_codes(DuplicateGroup group) { return !same_code(*group.front(), *group.back()); }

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
    const auto first = size_and_date(*run_.front());
    if (std::all_of(run_.begin() + 1, run_.end(), [first](const FileEntry* e) { return size_and_date(*e) == first; })) {
      report(run_);  // the common case: true copies only, no sort needed
      return;
    }
    // A stable sort keeps the code order inside each group of equal size and date.
    std::stable_sort(run_.begin(), run_.end(),
                     [](const FileEntry* a, const FileEntry* b) { return size_and_date(*a) < size_and_date(*b); });
    auto begin = run_.begin();
    while (begin != run_.end()) {
      const auto key = size_and_date(**begin);
      auto end = std::find_if(begin, run_.end(), [key](const FileEntry* e) { return size_and_date(*e) != key; });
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
