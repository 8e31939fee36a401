// Containers against the raw image they hold: the same volume walked from each, in this
// process (open_disk and walk_disk, container decoding included) and by the whole program
// (talvor -i X.INX --add A01 PATH, into a new index file), as the ratio of the container's time to the raw
// image's in the same run, on a warm cache. Two volumes: a 1.44 MB floppy of 2,000 files in
// 100 folders (raw, ImageDisk, TeleDisk, CopyQM, VHD, zip, gzip: the goal for ImageDisk,
// TeleDisk and VHD is 2 or less) and a FAT32 volume of 20,000 files in 1,010 folders (raw, VHD
// fixed and dynamic, gzip). Containers are made by dsktrans, qemu-img, zip and gzip, once, and
// kept in bench-cache beside this program. Prints figures, never pass/fail; a kind whose tool
// is missing is left out.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "disk/disk_source.h"
#include "disk/disk_walk.h"
#include "process_timing.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int rounds = 7;
// A walk in process takes well under a millisecond: more of them, so that the median is steady.
constexpr int walk_rounds = 31;

void shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "bench_containers: failed: %s\n", command.c_str());
    std::exit(1);
  }
}

bool have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

// tops x 100 folders of 20 files, every fifth holding data, half with long names.
void make_tree(const fs::path& root, int tops) {
  for (int t = 0; t < tops; ++t) {
    for (int f = 0; f < 100; ++f) {
      const fs::path folder = root / ("Top " + std::to_string(t)) / ("sub" + std::to_string(f));
      fs::create_directories(folder);
      for (int n = 0; n < 20; ++n) {
        const std::string name = n % 2 == 0 ? "Picture number " + std::to_string(n) + ".jpeg" : "F" + std::to_string(n) + ".TXT";
        const int fd = ::open((folder / name).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd < 0 || ::ftruncate(fd, n % 5 == 0 ? (n * 37 + f) % 1500 : 0) != 0) shell("false");
        ::close(fd);
      }
    }
  }
}

void make_image(const fs::path& image, const char* mkfs_options, int size_k, int tops) {
  const fs::path tree = image.string() + ".tree";
  fs::remove_all(tree);
  make_tree(tree, tops);
  const std::string made = image.string() + ".new";
  shell("rm -f '" + made + "' && mkfs.fat -C " + mkfs_options + " '" + made + "' " + std::to_string(size_k) + " >/dev/null && cd '" +
        tree.string() + "' && MTOOLS_SKIP_CHECK=1 mcopy -s -m -i '" + made + "' * ::");
  fs::rename(made, image);
  fs::remove_all(tree);
}

class CountingSink : public talvor::WalkSink {
 public:
  void enter_folder(const talvor::FoundEntry&) override { ++folders; }
  void leave_folder() override {}
  void file(const talvor::FoundEntry&) override { ++files; }
  long folders = 0;
  long files = 0;
};

// The median time of opening and walking path in this process; files counts what was walked.
double walk_ms(const std::string& path, long& files) {
  std::vector<double> times;
  for (int r = 0; r < walk_rounds + 1; ++r) {
    const Clock::time_point start = Clock::now();
    std::unique_ptr<talvor::DiskSource> source = talvor::open_disk(path);
    CountingSink sink;
    (void)talvor::walk_disk(*source, sink);
    source.reset();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (r > 0) times.push_back(ms);  // the first warms the cache
    files = sink.files;
  }
  return talvor::bench::median(times);
}

// The best wall time of the whole program cataloguing path into a scratch index.
double program_ms(const fs::path& cache, const std::string& path) {
  const std::string index = (cache / "BENCH.INX").string();
  talvor::bench::Timing best;
  for (int r = 0; r < rounds; ++r) {
    fs::remove(index);  // each run makes a new index of this disk alone
    talvor::bench::time_once(best, {TALVOR_BINARY, "-i", index, "--add", "A01", path});
  }
  if (best.status != 0) {
    std::fprintf(stderr, "bench_containers: talvor failed on %s (status %d)\n", path.c_str(), best.status);
    std::exit(1);
  }
  return best.wall_ms;
}

struct Kind {
  const char* what;
  const char* tool;
  const char* command;  // {raw} and {out} replaced
  const char* suffix;
};

void compare(const fs::path& cache, const fs::path& raw, const std::vector<Kind>& kinds, const char* title) {
  long raw_files = 0;
  const double raw_walk = walk_ms(raw.string(), raw_files);
  const double raw_program = program_ms(cache, raw.string());
  std::printf("%s (%ld files)\n", title, raw_files);
  std::printf("  %-14s %9s %7s %11s %7s\n", "", "in process", "ratio", "program", "ratio");
  std::printf("  %-14s %8.2f ms %7s %8.1f ms %7s\n", "raw image", raw_walk, "1.00", raw_program, "1.00");
  for (const Kind& kind : kinds) {
    if (!have(kind.tool)) continue;
    const std::string out = raw.string() + kind.suffix;
    if (!fs::exists(out)) {
      std::string command = kind.command;
      for (auto [key, value] : {std::pair<std::string, std::string>{"{raw}", raw.string()}, {"{out}", out}}) {
        for (std::size_t at; (at = command.find(key)) != std::string::npos;) command.replace(at, key.size(), "'" + value + "'");
      }
      shell(command);
    }
    long files = 0;
    const double walk = walk_ms(out, files);
    const double program = program_ms(cache, out);
    std::printf("  %-14s %8.2f ms %7.2f %8.1f ms %7.2f%s\n", kind.what, walk, walk / raw_walk, program, program / raw_program,
                files == raw_files ? "" : "  (not the same files!)");
  }
}

}  // namespace

int main(int, char** argv) {
  ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
  const fs::path cache = fs::absolute(argv[0]).parent_path() / "bench-cache";
  fs::create_directories(cache);
  const fs::path floppy = cache / "containers-floppy.img";
  const fs::path large = cache / "containers-fat32-20000.img";
  if (!fs::exists(floppy)) make_image(floppy, "-F 12", 1440, 1);
  if (!fs::exists(large)) make_image(large, "-F 32 -s 1", 40000, 10);

  const std::vector<Kind> floppy_kinds = {
      {"ImageDisk", "dsktrans", "dsktrans -itype raw -otype imd {raw} {out} >/dev/null 2>&1", ".imd"},
      {"TeleDisk", "dsktrans", "dsktrans -itype raw -otype tele {raw} {out} >/dev/null 2>&1", ".td0"},
      {"CopyQM", "dsktrans", "dsktrans -itype raw -otype copyqm {raw} {out} >/dev/null 2>&1", ".cqm"},
      {"VHD dynamic", "qemu-img", "qemu-img convert -f raw -O vpc {raw} {out}", ".vhd"},
      {"zip", "zip", "zip -q -j {out} {raw}", ".zip"},
      {"gzip", "gzip", "gzip -c {raw} > {out}", ".gz"},
  };
  const std::vector<Kind> large_kinds = {
      {"VHD fixed", "qemu-img", "qemu-img convert -f raw -O vpc -o subformat=fixed {raw} {out}", ".fixed.vhd"},
      {"VHD dynamic", "qemu-img", "qemu-img convert -f raw -O vpc {raw} {out}", ".vhd"},
      {"gzip", "gzip", "gzip -c {raw} > {out}", ".gz"},
  };
  compare(cache, floppy, floppy_kinds, "1.44 MB floppy, 100 folders");
  compare(cache, large, large_kinds, "FAT32 volume, 1,010 folders");
  return 0;
}
