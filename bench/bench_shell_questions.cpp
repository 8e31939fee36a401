// The questions from the shell as whole program runs, best of 5, wall and CPU time:
// - `--duplicates` over an index file of 1,000,000 entries (a third of them copies on another
//   disk) against `--find '*.*'` over the same file, both to /dev/null (goal: within 2x);
// - `--changes` of a 100,000-file folder against a catalogue holding it (a few files added,
//   removed and grown since) against `--add` of the same folder into a fresh index file, the
//   scan with its save, and against `find -printf` over the folder (goal: within 1.5x the scan).
// Prints figures, never pass/fail.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "indexfile/index_format.h"
#include "listing_bench_store.h"
#include "process_timing.h"

using namespace talvor;

namespace {

namespace fs = std::filesystem;
using bench::time_once;
using bench::Timing;

constexpr int entries = 1'000'000;
constexpr int directories = 1'000;
constexpr int folders = 5000;
constexpr int files_per_folder = 20;
constexpr int rounds = 5;

// The generated catalogue with every third entry a copy of the one before it on another disk.
void write_catalogue_with_copies(const fs::path& path) {
  std::vector<bench::GeneratedEntry> generated = bench::generate_entries(entries, directories);
  for (std::size_t i = 2; i < generated.size(); i += 3) {
    std::memcpy(generated[i].key.data(), generated[i - 1].key.data(), name_width + ext_width);
    generated[i].size_k = generated[i - 1].size_k;
    generated[i].date_low = generated[i - 1].date_low;
    generated[i].date_high = generated[i - 1].date_high;
    if (std::memcmp(generated[i].key.data(), generated[i - 1].key.data(), key_width) == 0) {
      std::string other = bench::directory_code(static_cast<int>(i + 1) % directories);
      std::memcpy(generated[i].key.data() + name_width + ext_width, other.data(), code_width);
    }
  }
  std::sort(generated.begin(), generated.end(), [](const bench::GeneratedEntry& a, const bench::GeneratedEntry& b) {
    return std::memcmp(a.key.data(), b.key.data(), key_width) < 0;
  });
  IndexStore store;
  bench::fill_store(store, generated, directories);
  bench::FileOutput out(path);
  if (write_index(store, out) == WriteStatus::failed) std::fprintf(stderr, "bench_shell_questions: could not write %s\n", path.c_str());
}

void print(const char* title, const Timing& t, const Timing& reference, const char* reference_title, double goal) {
  std::printf("  %-34s %7.1f ms wall %7.1f ms CPU (status %d) | %-22s %7.1f ms wall %7.1f ms CPU | ratio %.2fx wall"
              " %.2fx CPU  goal <= %.1fx\n",
              title, t.wall_ms, t.cpu_ms, t.status, reference_title, reference.wall_ms, reference.cpu_ms,
              t.wall_ms / reference.wall_ms, t.cpu_ms / reference.cpu_ms, goal);
}

void write_file(const fs::path& path, off_t size) {
  int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  if (fd < 0 || ::ftruncate(fd, size) != 0) {
    std::perror("bench_shell_questions: creating the tree");
    std::exit(1);
  }
  ::close(fd);
}

std::string file_name(int folder, int n) {
  if (n < 2) return n == 0 ? "README.TXT" : "INDEX.HTM";
  char name[16];
  std::snprintf(name, sizeof name, "F%07d.DAT", folder * files_per_folder + n);
  return name;
}

}  // namespace

int main() {
  std::string pattern = (fs::temp_directory_path() / "talvor-bench-questions-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("bench_shell_questions: mkdtemp");
    return 1;
  }
  const fs::path root = pattern;
  const std::string binary = TALVOR_BINARY;

  const std::string big = (root / "BIG.INX").string();
  write_catalogue_with_copies(big);
  std::printf("an index file of %d entries in %d directories (%.1f MB), best of %d:\n", entries, directories,
              fs::file_size(big) / 1e6, rounds);
  Timing find;
  Timing duplicates;
  Timing by_name;
  for (int r = 0; r < rounds; ++r) {  // interleaved, so all see the same machine
    time_once(find, {binary, "--raw", "-i", big, "--find", "*.*"});
    time_once(duplicates, {binary, "--raw", "-i", big, "--duplicates"});
    time_once(by_name, {binary, "--raw", "-i", big, "--duplicates", "--by-name"});
  }
  print("--duplicates", duplicates, find, "--find '*.*'", 2.0);
  print("--duplicates --by-name", by_name, find, "--find '*.*'", 2.0);

  // A folder of 100,000 files, catalogued, then changed a little.
  const fs::path disk = root / "disk";
  for (int f = 0; f < folders; ++f) {
    fs::path folder = disk / ("D" + std::to_string(f));
    fs::create_directories(folder);
    for (int n = 0; n < files_per_folder; ++n) write_file(folder / file_name(f, n), (f * 7919 + n * 104729) % 300000);
  }
  const std::string catalogue = (root / "CAT.INX").string();
  Timing added;
  time_once(added, {binary, "-i", catalogue, "--add", "A01", disk.string()});
  if (added.status != 0) {
    std::fprintf(stderr, "bench_shell_questions: --add failed (%d)\n", added.status);
    return 1;
  }
  for (int f = 0; f < folders; ++f) {
    fs::path folder = disk / ("D" + std::to_string(f));
    for (int n = 0; n < files_per_folder; ++n) {
      int i = f * files_per_folder + n;
      if (i % 500 == 7) fs::remove(folder / file_name(f, n));
      if (i % 100 == 3) write_file(folder / file_name(f, n), 400000);
    }
    if (f % 50 == 0) write_file(folder / "NEW.TXT", 1);
  }
  std::printf("a folder of %d files in %d folders, catalogued, then changed:\n", folders * files_per_folder, folders);
  Timing changes;
  Timing add;
  Timing find_tree;
  const std::string fresh = (root / "FRESH.INX").string();
  for (int r = 0; r < rounds; ++r) {
    time_once(changes, {binary, "-i", catalogue, "--changes", "A01", disk.string()});
    fs::remove(fresh);
    time_once(add, {binary, "-i", fresh, "--add", "A01", disk.string()});
    time_once(find_tree, {"find", disk.string(), "-printf", "%s %T@ %p\\n"});
  }
  print("--changes", changes, add, "--add (scan and save)", 1.5);
  print("--changes", changes, find_tree, "find -printf", 1.5);

  std::error_code ignored;
  fs::remove_all(root, ignored);
  return 0;
}
