// Where each file is: the cost of keeping folders, long names, byte sizes and times beside the
// index. A catalogue shaped like real disks (each disk a tree of folders up to six deep, a few
// dozen files a folder, long names of 10 to 40 characters) at 10,000, 100,000 and 1,000,000
// entries:
//   - memory: what the places add per entry (goal: at most 48 bytes at 1,000,000);
//   - load: reading the index file with its companion against the same index file alone, in
//     process, best of 5 (goal: within 2x);
//   - find: the whole program, `talvor -i BENCH.INX --name '*vakantie*'`, against
//     `grep -c -i vakantie` on the companion file, in the same run (goal: within 2x).
// Prints figures, never pass/fail.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "files/textfile.h"
#include "indexfile/index_loader.h"
#include "indexfile/index_save.h"
#include "listing_bench_store.h"
#include "process_timing.h"

using namespace talvor;

namespace {

constexpr int rounds = 5;
constexpr int files_per_folder = 40;

// Deterministic words for folder and file names.
class Words {
 public:
  std::string next_name(int min_length, int max_length) {
    static constexpr const char* parts[] = {"Vakantie", "Italië", "foto", "Brief", "aan", "Jan", "rapport", "2019",
                                            "concept", "final", "scan", "muziek", "De", "tuin", "factuur", "kopie"};
    std::string name;
    const int length = min_length + static_cast<int>(step() % static_cast<std::uint64_t>(max_length - min_length + 1));
    while (static_cast<int>(name.size()) < length) {
      if (!name.empty()) name.push_back(' ');
      name += parts[step() % 16];
    }
    return name;
  }
  std::uint64_t step() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }

 private:
  std::uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

// Gives every entry a place: each disk's files fill folders of a tree made as they come, a new
// folder every files_per_folder files, one level deeper or back up at random (at most six deep).
void add_places(IndexStore& store) {
  Words words;
  struct Disk {
    std::vector<EntryDetails::FolderId> path{EntryDetails::root_folder};
    int files_here = 0;
  };
  std::vector<Disk> disks(46656);
  EntryDetails& details = store.details();
  static constexpr std::string_view alnum = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (FileEntry* e = store.first_entry(); !store.is_entry_tail(e); e = e->next) {
    std::string_view code = e->dir_code();
    Disk& disk = disks[static_cast<std::size_t>((code[0] - 'A') * 1296 + static_cast<int>(alnum.find(code[1])) * 36 +
                                                static_cast<int>(alnum.find(code[2])))];
    if (++disk.files_here > files_per_folder) {
      disk.files_here = 0;
      if (disk.path.size() > 1 && (disk.path.size() >= 6 || words.step() % 2 == 0)) disk.path.pop_back();
      disk.path.push_back(details.add_folder(disk.path.back(), words.next_name(4, 20)));
    }
    // The time on the entry's day, as a scan gives it (a line of another day is not the entry's).
    const unsigned date = e->date[0] | unsigned{e->date[1]} << 8;
    const unsigned month = date >> 5 & 15;
    const unsigned day = date & 31;
    const WallClock modified = month >= 1 && month <= 12 && day >= 1
                                   ? WallClock{static_cast<std::int16_t>(1980 + (date >> 9)), static_cast<std::uint8_t>(month),
                                               static_cast<std::uint8_t>(day), 10, 22, 4}
                                   : WallClock{};
    store.set_detail(e, static_cast<std::uint64_t>(e->size_k) * 1024, disk.path.back(), words.next_name(10, 40),
                     modified);
  }
}

double load_ms(const std::string& index) {
  return bench::best_ms(rounds, [&] {
    IndexStore store;
    TextFile file;
    LoadSink quiet;
    if (open_path_for_reading(file, index) != 0 || load_index_file(store, file, quiet) != IndexReadResult::read)
      std::fprintf(stderr, "could not load %s\n", index.c_str());
  });
}

}  // namespace

int main() {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "talvor-bench-places";
  std::filesystem::create_directories(folder);
  const std::string index = (folder / "BENCH.INX").string();
  const std::string alone = (folder / "ALONE.INX").string();
  const std::string output = (folder / "out").string();

  for (int entries : {10'000, 100'000, 1'000'000}) {
    const int directories = std::max(10, entries / 1000);
    {
      std::vector<bench::GeneratedEntry> generated = bench::generate_entries(entries, directories);
      IndexStore store;
      bench::fill_store(store, generated, directories);
      const std::size_t before = store.details().memory_bytes();
      add_places(store);
      std::printf("%8d entries in %5d disks: places add %.1f bytes an entry (goal <= 48)\n", entries, directories,
                  static_cast<double>(store.details().memory_bytes() - before) / entries);
      if (save_index_file(store, index, SaveMode::replace) != 0) std::fprintf(stderr, "could not save\n");
      std::filesystem::copy_file(index, alone, std::filesystem::copy_options::overwrite_existing);
      std::filesystem::remove(folder / "ALONE.INL");
    }
    const double with = load_ms(index);
    const double without = load_ms(alone);
    std::printf("  load with companion %8.1f ms | index file alone %8.1f ms | ratio %.2fx  goal <= 2x\n", with,
                without, with / without);

    bench::Timing talvor;
    bench::Timing grep;
    for (int r = 0; r < rounds; ++r) {
      bench::time_once(talvor, {TALVOR_BINARY, "-i", index, "--name", "*vakantie*"}, output);
      bench::time_once(grep, {"grep", "-c", "-i", "vakantie", (folder / "BENCH.INL").string()}, output);
    }
    std::printf("  --name '*vakantie*' %8.1f ms wall %8.1f ms CPU | grep -c -i %8.1f ms wall %8.1f ms CPU"
                " | ratio %.2fx wall %.2fx CPU  goal <= 2x\n",
                talvor.wall_ms, talvor.cpu_ms, grep.wall_ms, grep.cpu_ms, talvor.wall_ms / grep.wall_ms,
                talvor.cpu_ms / grep.cpu_ms);
  }
  if (std::getenv("TALVOR_BENCH_KEEP") == nullptr) std::filesystem::remove_all(folder);
  return 0;
}
