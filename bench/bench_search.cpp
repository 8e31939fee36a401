// The file search ("F") over a catalogue of 1,000,000 entries in 1,000 directories: the search
// itself in process, and the whole program (start-up load, one "F", "E") with its output to
// /dev/null, against the plain reference parser of the index file plus the same match. Goals:
// 40 ms or less for each file specification in process; the whole program within 3 times the reference.

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "listing/file_search.h"
#include "listing_bench_store.h"
#include "reference_parser.h"

using namespace talvor;

namespace {

constexpr int entries = 1'000'000;
constexpr int directories = 1'000;

void write_index_file(const std::filesystem::path& path, const IndexStore& store) {
  std::ofstream out(path, std::ios::binary);
  out << "T A L V O R V2.1\r\n" << store.directory_count() << "\r\n";
  for (DirectoryRecord* d = store.first_directory(); !store.is_directory_tail(d); d = d->next)
    out << d->code.view() << ' ' << d->total_k << ' ' << d->file_count << ' ' << d->description.view() << "\r\n";
  for (FileEntry* e = store.first_entry(); !store.is_entry_tail(e); e = e->next) {
    out.write(e->key.data(), key_width);
    out << ' ' << e->size_k << ' ' << int(e->date[0]) << ' ' << int(e->date[1]) << "\r\n";
  }
}

}  // namespace

int main() {
  std::vector<bench::GeneratedEntry> generated = bench::generate_entries(entries, directories);
  ScriptedKeys no_keys("");  // printing never pauses, so no key is read
  Console console(no_keys, nullptr);
  IndexStore store;
  bench::fill_store(store, generated, directories);

  std::printf("file search over %d entries in %d directories (in process, best of 5):\n", entries, directories);
  std::size_t lines_exe = 0;
  for (const char* answer : {"*.EXE", "A0*:*.*", "*.*"}) {
    FilePattern pattern = compile_file_specification(answer).pattern;
    bench::NullOutput out;
    Pager pager(console, out);
    PagedListing lines(pager);
    double ms = bench::best_ms(5, [&] {
      out.lines = 0;
      pager.start();
      (void)list_matching_files(store, pattern, lines);
    });
    if (std::string_view(answer) == "*.EXE") lines_exe = out.lines;
    std::printf("  %-8s %8.1f ms  (%zu lines written)%s\n", answer, ms, out.lines,
                std::string_view(answer) == "*.*" ? "" : "  goal <= 40 ms");
  }

  // The whole program: load the index at start, "F" with *.EXE through every screen, then "E".
  std::filesystem::path folder = std::filesystem::temp_directory_path() / "talvor-bench-search";
  std::filesystem::create_directories(folder);
  write_index_file(folder / "BENCH.INX", store);
  {
    std::ofstream keys(folder / "keys", std::ios::binary);
    keys << "\n" << "F" << "*.EXE\n" << std::string(lines_exe / 21 + 10, '\n') << "E";
  }
  std::string command = "cd '" + folder.string() + "' && '" TALVOR_BINARY "' BENCH < keys > /dev/null";
  int status = 0;
  double program_ms = bench::best_ms(3, [&] { status = std::system(command.c_str()); });
  std::printf("whole program, start-up load + F *.EXE + E, output to /dev/null (best of 3): %.0f ms%s\n",
              program_ms, WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : "  (the program did not end normally)");

  FilePattern exe = compile_file_specification("*.EXE").pattern;
  std::size_t reference_matches = 0;
  double reference_ms = bench::best_ms(3, [&] {
    bench::ReferenceIndex index;
    if (!bench::parse_reference((folder / "BENCH.INX").string(), index)) return;
    reference_matches = 0;
    EntryKey key;
    for (const bench::ReferenceEntry& e : index.entries) {
      std::memcpy(key.data(), e.key, key_width);
      reference_matches += exe.matches(key) ? 1 : 0;
    }
  });
  std::printf("reference parser + the same match (%zu matches, best of 3): %.0f ms; the program takes %.2fx"
              "  goal <= 3x\n", reference_matches, reference_ms, program_ms / reference_ms);
  if (std::getenv("TALVOR_BENCH_KEEP") == nullptr) std::filesystem::remove_all(folder);
  return 0;
}
