// The directory listing ("D", "P") with *.* over 1,000,000 entries in 10,000 directories,
// against one bare pass over the file list that buckets the entries by directory code (the
// least any listing in directory order must do). Goal: within 3 times that pass.

#include <cstdio>
#include <unordered_map>
#include <vector>

#include "listing/directory_listing.h"
#include "listing_bench_store.h"

using namespace talvor;

namespace {
constexpr int entries = 1'000'000;
constexpr int directories = 10'000;
}  // namespace

int main() {
  std::vector<bench::GeneratedEntry> generated = bench::generate_entries(entries, directories);
  IndexStore store;
  bench::fill_store(store, generated, directories);
  ScriptedKeys no_keys("");
  Console console(no_keys, nullptr);

  // The baseline: one walk, each entry appended to its directory's bucket.
  std::size_t bucketed = 0;
  double pass_ms = bench::best_ms(5, [&] {
    std::unordered_map<std::uint32_t, std::vector<const FileEntry*>> buckets;
    buckets.reserve(directories);
    for (const FileEntry* e = store.first_entry(); !store.is_entry_tail(e); e = e->next) {
      std::uint32_t code = 0;
      std::memcpy(&code, e->key.data() + name_width + ext_width, code_width);
      buckets[code].push_back(e);
    }
    bucketed = buckets.size();
  });

  std::printf("directory listing over %d entries in %d directories (best of 5):\n", entries, directories);
  std::printf("  one bucketed pass (%zu buckets):   %8.1f ms\n", bucketed, pass_ms);
  for (const char* answer : {"*.*", "*.EXE", "A0*:*.*"}) {
    FilePattern pattern = compile_file_specification(answer).pattern;
    bench::NullOutput out;
    Pager pager(console, out);
    PagedListing paged(pager);
    double ms = bench::best_ms(5, [&] {
      out.lines = out.bytes = 0;
      pager.start();
      (void)list_directories(store, pattern, paged);
    });
    std::printf("  printed listing %-8s %8.1f ms  (%zu lines, %.1f MB)  %.2fx the pass%s\n", answer, ms, out.lines,
                out.bytes / 1e6, ms / pass_ms, std::string_view(answer) == "*.*" ? "  goal <= 3x" : "");
  }
  return 0;
}
