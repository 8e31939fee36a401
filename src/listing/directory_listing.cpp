#include "listing/directory_listing.h"

#include <string>
#include <utility>
#include <vector>

#include "listing/listing_lines.h"

namespace talvor {
namespace {

// The three code characters as one number (blank padded), for the table below.
std::uint32_t code_value(std::string_view code) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < code_width; ++i) {
    auto c = static_cast<unsigned char>(i < code.size() ? code[i] : ' ');
    value |= static_cast<std::uint32_t>(c) << (8 * i);
  }
  return value;
}

// Directory codes to their place in the listing: open addressing, since every matching entry
// of the walk looks up its code.
class CodeTable {
 public:
  explicit CodeTable(std::size_t codes) {
    std::size_t capacity = 16;
    while (capacity < 2 * codes) capacity *= 2;
    keys_.resize(capacity);
    slots_.assign(capacity, -1);
    mask_ = capacity - 1;
  }
  void insert(std::uint32_t key, int slot) {
    std::size_t i = home(key);
    while (slots_[i] >= 0) i = (i + 1) & mask_;
    keys_[i] = key;
    slots_[i] = slot;
  }
  int find(std::uint32_t key) const {
    for (std::size_t i = home(key);; i = (i + 1) & mask_) {
      if (slots_[i] < 0 || keys_[i] == key) return slots_[i];
    }
  }

 private:
  std::size_t home(std::uint32_t key) const { return (key * 0x9E3779B1u >> 7) & mask_; }

  std::vector<std::uint32_t> keys_;
  std::vector<int> slots_;
  std::size_t mask_;
};

}  // namespace

DirectoryGroups group_directory_entries(const IndexStore& store, const FilePattern& pattern) {
  DirectoryGroups groups;
  // A code that holds "?" is itself a pattern in the directory's file pattern, so such a
  // directory shows the entries of every code it matches. They are rare; each gets its own test.
  std::vector<std::pair<int, FilePattern>> wildcard_directories;
  for (const DirectoryRecord* d = store.first_directory(); !store.is_directory_tail(d); d = d->next) {
    if (!directory_matches(pattern, *d)) continue;
    if (d->code.view().find('?') != std::string_view::npos)
      wildcard_directories.emplace_back(static_cast<int>(groups.directories.size()), pattern.with_code(d->code));
    groups.directories.push_back(d);
  }
  CodeTable table(groups.directories.size());
  for (std::size_t slot = 0; slot < groups.directories.size(); ++slot) {
    std::string_view code = groups.directories[slot]->code.view();
    if (code.find('?') == std::string_view::npos) table.insert(code_value(code), static_cast<int>(slot));
  }

  // One walk over the file list collects (directory, entry) in list order.
  std::vector<std::pair<int, const FileEntry*>> hits;
  FilePattern any_code = pattern.with_code("???");
  for (const FileEntry* e = store.first_entry(); !store.is_entry_tail(e); e = e->next) {
    if (!wildcard_directories.empty() && any_code.matches(e->key)) {
      for (const auto& [slot, directory_pattern] : wildcard_directories)
        if (directory_pattern.matches(e->key)) hits.emplace_back(slot, e);
    }
    if (!pattern.matches(e->key)) continue;
    int slot = table.find(code_value(e->dir_code()));
    if (slot >= 0) hits.emplace_back(slot, e);
  }

  // A stable counting sort groups the hits by directory and keeps list order within each.
  groups.starts.assign(groups.directories.size() + 1, 0);
  for (const auto& hit : hits) ++groups.starts[static_cast<std::size_t>(hit.first) + 1];
  for (std::size_t s = 1; s < groups.starts.size(); ++s) groups.starts[s] += groups.starts[s - 1];
  std::vector<std::size_t> next(groups.starts.begin(), groups.starts.end() - 1);
  groups.entries.resize(hits.size());
  for (const auto& [slot, entry] : hits) groups.entries[next[static_cast<std::size_t>(slot)]++] = entry;
  return groups;
}

std::int64_t list_directories(const IndexStore& store, const FilePattern& pattern, ListingSink& sink) {
  DirectoryGroups groups = group_directory_entries(store, pattern);
  std::int64_t count = 0;
  std::string line;

  for (std::size_t slot = 0; slot < groups.directories.size(); ++slot) {
    const DirectoryRecord& directory = *groups.directories[slot];
    sink.directory_begins(directory);
    line.clear();
    append_directory_header(line, directory);
    if (!sink.line(line) || !sink.line(directory.description.view()) || !sink.line("")) return count;

    int on_line = 0;
    line.clear();
    for (std::size_t i = groups.starts[slot]; i < groups.starts[slot + 1]; ++i) {
      if (on_line > 0) line.append(" : ");
      append_file_cell(line, *groups.entries[i]);
      if (++on_line == files_per_line) {
        if (!sink.line(line)) return count;
        count += on_line;
        line.clear();
        on_line = 0;
      }
    }
    if (on_line > 0) {
      if (!sink.line(line)) return count;
      count += on_line;
    }
    if (groups.starts[slot + 1] > groups.starts[slot] && !sink.line("")) return count;
  }
  line.clear();
  append_totals_line(line, count);
  (void)sink.line(line);
  return count;
}

}  // namespace talvor
