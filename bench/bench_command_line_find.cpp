// A find from the shell over an index file of 1,000,000 entries in 1,000 directories: the whole
// program (`talvor -i BENCH.INX -f PATTERN`, output to a file), against `grep -c` on the same file
// in the same run, for a specification that selects one entry in ten, one that selects nothing,
// the same find over the file split in two (`-i HALF1 -i HALF2`, the merge of two streams), and
// over the file with LF line ends.
// Wall time and CPU time (user + system) are both shown, best of 7 each; the CPU ratio is the
// steadier one on a busy machine. Goal: within 2x grep -c. Prints figures, never pass/fail.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "indexfile/index_format.h"
#include "listing_bench_store.h"
#include "process_timing.h"

using namespace talvor;

namespace {

constexpr int entries = 1'000'000;
constexpr int directories = 1'000;
constexpr int rounds = 7;

// Writes the directories and entries whose code number is within [first, last) as an index file.
void write_part(const std::filesystem::path& path, const IndexStore& store, std::string_view first,
                std::string_view last) {
  bench::FileOutput out(path);
  long long count = 0;
  for (const DirectoryRecord* d = store.first_directory(); !store.is_directory_tail(d); d = d->next)
    if (d->code.view() >= first && d->code.view() < last) ++count;
  bool failed = write_index_header(out, static_cast<std::int16_t>(count)) == WriteStatus::failed;
  for (const DirectoryRecord* d = store.first_directory(); !store.is_directory_tail(d); d = d->next)
    if (d->code.view() >= first && d->code.view() < last)
      failed = failed || write_directory_line(out, d->code.view(), d->total_k, d->file_count,
                                                   d->description.view()) == WriteStatus::failed;
  for (const FileEntry* e = store.first_entry(); !store.is_entry_tail(e); e = e->next)
    if (e->dir_code() >= first && e->dir_code() < last)
      failed = failed || write_entry_line(out, e->key, e->size_k, e->date[0], e->date[1]) == WriteStatus::failed;
  if (failed) std::fprintf(stderr, "could not write %s\n", path.c_str());
}

long count_lines(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n');
}

}  // namespace

int main() {
  std::filesystem::path folder = std::filesystem::temp_directory_path() / "talvor-bench-command-line";
  std::filesystem::create_directories(folder);
  {
    std::vector<bench::GeneratedEntry> generated = bench::generate_entries(entries, directories);
    IndexStore store;
    bench::fill_store(store, generated, directories);
    std::string middle = bench::directory_code(directories / 2);
    write_part(folder / "BENCH.INX", store, "", "\xff");
    write_part(folder / "HALF1.INX", store, "", middle);
    write_part(folder / "HALF2.INX", store, middle, "\xff");
  }
  std::string index = (folder / "BENCH.INX").string();
  // The same file with LF line ends, as one copied or edited on Linux holds.
  std::string lf_index = (folder / "BENCHLF.INX").string();
  {
    std::ifstream in(index, std::ios::binary);
    std::ofstream out(lf_index, std::ios::binary);
    std::remove_copy(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(),
                     std::ostreambuf_iterator<char>(out), '\r');
  }
  std::filesystem::path output = folder / "out";
  std::printf("find from the shell over %d entries in %d directories (%.1f MB), best of %d:\n", entries, directories,
              std::filesystem::file_size(index) / 1e6, rounds);

  struct Case {
    const char* title;
    std::vector<std::string> talvor;
    std::vector<std::string> grep;
  };
  const Case cases[] = {
      {"-f '*.EXE'", {TALVOR_BINARY, "--raw", "-i", index, "-f", "*.EXE"}, {"grep", "-c", "EXE", index}},
      {"-f '*.XYZ' (no match)", {TALVOR_BINARY, "--raw", "-i", index, "-f", "*.XYZ"}, {"grep", "-c", "XYZ", index}},
      {"-f '*.EXE', two files",
       {TALVOR_BINARY, "--raw", "-i", (folder / "HALF1.INX").string(), "-i", (folder / "HALF2.INX").string(), "-f",
        "*.EXE"},
       {"grep", "-c", "EXE", index}},
      {"-f '*.EXE', LF line ends",
       {TALVOR_BINARY, "--raw", "-i", lf_index, "-f", "*.EXE"},
       {"grep", "-c", "EXE", lf_index}},
  };
  for (const Case& c : cases) {
    bench::Timing talvor;
    bench::Timing grep;
    long talvor_lines = 0;
    for (int r = 0; r < rounds; ++r) {  // interleaved, so both see the same machine
      bench::time_once(talvor, c.talvor, output.string());
      talvor_lines = count_lines(output);
      bench::time_once(grep, c.grep, output.string());
    }
    std::printf("  %-26s talvor %6.1f ms wall %6.1f ms CPU (%ld lines, status %d) | grep -c %6.1f ms wall %6.1f ms CPU"
                " | ratio %.2fx wall %.2fx CPU  goal <= 2x\n",
                c.title, talvor.wall_ms, talvor.cpu_ms, talvor_lines, talvor.status, grep.wall_ms, grep.cpu_ms,
                talvor.wall_ms / grep.wall_ms, talvor.cpu_ms / grep.cpu_ms);
  }
  if (std::getenv("TALVOR_BENCH_KEEP") == nullptr) std::filesystem::remove_all(folder);
  return 0;
}
