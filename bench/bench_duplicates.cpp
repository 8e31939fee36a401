// Files on several disks over a catalogue of 1,000,000 entries in 1,000 directories, about a
// third of them copies of a file on another disk: the duplicate groups with their lines, against
// the file search "*.*" with its lines (what `--find '*.*'` writes) and against a bare walk that
// matches every entry, in the same run (goal: within 2 times the search). Also with a size
// filter and with --by-name. Prints figures, never pass/fail.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "listing/duplicates.h"
#include "listing/file_search.h"
#include "listing/listing_lines.h"
#include "listing_bench_store.h"

using namespace talvor;

namespace {

constexpr int entries = 1'000'000;
constexpr int directories = 1'000;
constexpr int runs = 5;

// The generated catalogue, with every third entry turned into a copy of the entry before it
// on another disk (same name, extension, size and date), re-sorted.
std::vector<bench::GeneratedEntry> with_copies() {
  std::vector<bench::GeneratedEntry> generated = bench::generate_entries(entries, directories);
  for (std::size_t i = 2; i < generated.size(); i += 3) {
    const bench::GeneratedEntry& original = generated[i - 1];
    bench::GeneratedEntry& copy = generated[i];
    std::memcpy(copy.key.data(), original.key.data(), name_width + ext_width);
    copy.size_k = original.size_k;
    copy.date_low = original.date_low;
    copy.date_high = original.date_high;
    if (std::memcmp(copy.key.data(), original.key.data(), key_width) == 0) {  // the same disk: move the copy
      std::string other = bench::directory_code(static_cast<int>(i + 1) % directories);
      std::memcpy(copy.key.data() + name_width + ext_width, other.data(), code_width);
    }
  }
  std::sort(generated.begin(), generated.end(), [](const bench::GeneratedEntry& a, const bench::GeneratedEntry& b) {
    return std::memcmp(a.key.data(), b.key.data(), key_width) < 0;
  });
  return generated;
}

}  // namespace

int main() {
  ScriptedKeys no_keys("");  // printing never pauses
  Console console(no_keys, nullptr);
  IndexStore store;
  bench::fill_store(store, with_copies(), directories);
  std::printf("%d entries in %d directories (best of %d):\n", entries, directories, runs);

  const FilePattern every = compile_file_specification("*.*").pattern;
  std::size_t matched = 0;
  double walk = bench::best_ms(runs, [&] {
    matched = 0;
    for (const FileEntry* e = store.first_entry(); !store.is_entry_tail(e); e = e->next) matched += entry_matches(every, *e);
  });
  std::printf("  bare walk matching *.*           %8.1f ms  (%zu entries)\n", walk, matched);

  bench::NullOutput search_out;
  Pager pager(console, search_out);
  PagedListing paged(pager);
  double search = bench::best_ms(runs, [&] {
    search_out.lines = 0;
    pager.start();
    (void)list_matching_files(store, every, paged);
  });
  std::printf("  file search *.*, lines written   %8.1f ms  (%zu lines)\n", search, search_out.lines);

  struct Variant {
    const char* what;
    DuplicateSelection selection;
  };
  DuplicateSelection by_size_date;
  DuplicateSelection by_name;
  by_name.by_name = true;
  DuplicateSelection large;
  large.filter.min_size_k = 1000;
  DuplicateSelection exe;
  exe.patterns = {compile_file_specification("*.EXE").pattern};
  const Variant variants[] = {{"duplicates", by_size_date},
                              {"duplicates --by-name", by_name},
                              {"duplicates --min-size 1000", large},
                              {"duplicates *.EXE", exe}};
  for (const Variant& v : variants) {
    std::size_t lines = 0;
    std::int64_t groups = 0;
    std::string line;
    double ms = bench::best_ms(runs, [&] {
      lines = 0;
      groups = find_duplicate_groups(store, v.selection, [&](DuplicateGroup group) {
        if (lines > 0) ++lines;  // the empty line between groups
        for (const FileEntry* e : group) {
          line.clear();
          append_entry_line(line, *e);
          ++lines;
        }
      });
    });
    std::printf("  %-30s %8.1f ms  (%lld groups, %zu lines)  %.2f x search, %.2f x walk (goal <= 2 x search)\n", v.what,
                ms, static_cast<long long>(groups), lines, ms / search, ms / walk);
  }

  // The same over the entries as a streamed read of the index file hands them over: a plain
  // list in the file list's order, without the store.
  std::vector<FileEntry> list;
  list.reserve(static_cast<std::size_t>(entries));
  for (const FileEntry* e = store.first_entry(); !store.is_entry_tail(e); e = e->next) list.push_back(*e);
  std::int64_t groups = 0;
  double from_list = bench::best_ms(runs, [&] { groups = find_duplicate_groups(list, by_size_date, [](DuplicateGroup) {}); });
  std::printf("  duplicates over a list, no lines %8.1f ms  (%lld groups)\n", from_list, static_cast<long long>(groups));
  return 0;
}
