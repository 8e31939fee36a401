// What changed on a disk: scanning a disk of 100,000 files and comparing the scan with the
// catalogued disk, against the scan alone in the same run (goal: within 1.5 times). Once on a
// disk held in memory, where the scan is cheapest and the comparison weighs most, and once on a
// host folder. The catalogue holds the disk and, in a second round, 1,000,000 entries of other
// disks besides, which the comparison's one pass over the file list must walk too.
// Prints figures, never pass/fail.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/disk_changes.h"
#include "catalogue/scanner.h"
#include "disk/host_source.h"
#include "disk/memory_source.h"
#include "listing_bench_store.h"

using namespace talvor;

namespace {

namespace fs = std::filesystem;

constexpr int folders = 5000;
constexpr int files_per_folder = 20;
constexpr int rounds = 5;
constexpr int other_entries = 1'000'000;
constexpr int other_directories = 1'000;

std::string file_name(int folder, int n) {
  // A few names recur in every folder, as README.TXT does on real disks.
  if (n < 2) return n == 0 ? "README.TXT" : "INDEX.HTM";
  char name[16];
  std::snprintf(name, sizeof name, "F%07d.DAT", folder * files_per_folder + n);
  return name;
}

std::uint32_t file_size(int folder, int n) { return static_cast<std::uint32_t>((folder * 7919 + n * 104729) % 300000); }

// Scans the disk for code "ZZZ" (no generated disk has it) into chain, as --changes scans it.
void scan(DiskSource& disk, ScanChain& chain) {
  DirectoryRecord record;
  record.code = "ZZZ";
  ScanSink quiet;
  (void)scan_disk(disk, record, chain, quiet);
}

// The comparison and its lines, as --changes prints them.
std::size_t compare_and_print(const IndexStore& store, const ScanChain& chain) {
  DiskChanges changes = compare_disk(store, "ZZZ", chain);
  std::string line;
  std::size_t bytes = 0;
  for (const DiskChange& change : changes.changes) {
    line.clear();
    append_change_line(line, change);
    bytes += line.size() + 1;
  }
  return bytes + changes.changes.size();
}

// Times the scan alone and the scan with the comparison; `make_disk` gives a fresh enumeration.
template <typename MakeDisk>
void measure(const char* what, IndexStore& store, MakeDisk make_disk) {
  std::vector<double> scan_ms;
  std::vector<double> compare_ms;
  std::size_t changes = 0;
  for (int r = 0; r < rounds; ++r) {
    {
      auto disk = make_disk();
      ScanChain chain(store);
      auto start = std::chrono::steady_clock::now();
      scan(*disk, chain);
      scan_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      chain.release();
    }
    {
      auto disk = make_disk();
      ScanChain chain(store);
      auto start = std::chrono::steady_clock::now();
      scan(*disk, chain);
      changes = compare_and_print(store, chain);
      compare_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      chain.release();
    }
  }
  std::sort(scan_ms.begin(), scan_ms.end());
  std::sort(compare_ms.begin(), compare_ms.end());
  double s = scan_ms[rounds / 2];
  double c = compare_ms[rounds / 2];
  std::printf("%-44s scan %8.1f ms, scan + compare %8.1f ms, ratio %5.2f (goal <= 1.5; %zu bytes of lines)\n", what, s,
              c, c / s, changes);
}

}  // namespace

int main() {
  // The disk as catalogued, and as found again: every 100th file grown, every 500th gone,
  // one new file in every 50th folder.
  auto fill_memory = [](MemorySource& disk, bool changed) {
    for (int f = 0; f < folders; ++f) {
      std::string folder = "D" + std::to_string(f);
      disk.add_folder("", folder);
      for (int n = 0; n < files_per_folder; ++n) {
        int i = f * files_per_folder + n;
        if (changed && i % 500 == 7) continue;
        std::uint32_t size = file_size(f, n) + (changed && i % 100 == 3 ? 5000 : 0);
        disk.add_file(folder, file_name(f, n), size, 3830);
      }
      if (changed && f % 50 == 0) disk.add_file(folder, "NEW.TXT", 1, 3830);
    }
  };
  MemorySource old_disk;
  fill_memory(old_disk, false);
  MemorySource new_disk;
  fill_memory(new_disk, true);

  IndexStore store;
  {
    ScanChain chain(store);
    scan(old_disk, chain);
    chain.insert_into_store();
  }
  std::printf("disk of %d files in %d folders; catalogue of %zu entries\n", folders * files_per_folder, folders,
              store.entries_in_use());
  auto memory_disk = [&new_disk] { return &new_disk; };
  measure("in memory, catalogue = the disk", store, memory_disk);

  IndexStore big;
  {
    std::vector<bench::GeneratedEntry> generated = bench::generate_entries(other_entries, other_directories);
    bench::fill_store(big, generated, other_directories);
    ScanChain chain(big);
    scan(old_disk, chain);
    chain.insert_into_store();
  }
  measure("in memory, catalogue + 1,000,000 other", big, memory_disk);

  // The same disk as a host folder, in its changed state; catalogued from its unchanged state.
  std::string pattern = (fs::temp_directory_path() / "talvor-bench-changes-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("bench_disk_changes: mkdtemp");
    return 1;
  }
  const fs::path root = pattern;
  auto write_file = [](const fs::path& path, off_t size) {
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0 || ::ftruncate(fd, size) != 0) {
      std::perror("bench_disk_changes: creating the tree");
      std::exit(1);
    }
    ::close(fd);
  };
  for (int f = 0; f < folders; ++f) {
    fs::path folder = root / ("D" + std::to_string(f));
    fs::create_directories(folder);
    for (int n = 0; n < files_per_folder; ++n) write_file(folder / file_name(f, n), file_size(f, n));
  }
  IndexStore host_store;
  {
    HostSource disk(root.string());
    ScanChain chain(host_store);
    scan(disk, chain);
    chain.insert_into_store();
  }
  for (int f = 0; f < folders; ++f) {  // the same changes as in memory
    fs::path folder = root / ("D" + std::to_string(f));
    for (int n = 0; n < files_per_folder; ++n) {
      int i = f * files_per_folder + n;
      if (i % 500 == 7) fs::remove(folder / file_name(f, n));
      if (i % 100 == 3) write_file(folder / file_name(f, n), file_size(f, n) + 5000);
    }
    if (f % 50 == 0) write_file(folder / "NEW.TXT", 1);
  }
  auto host_disk = [&root] { return std::make_unique<HostSource>(root.string()); };
  measure("host folder, catalogue = the disk", host_store, host_disk);

  std::error_code ignored;
  fs::remove_all(root, ignored);
  return 0;
}
