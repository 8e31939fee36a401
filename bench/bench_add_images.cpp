// Cataloguing a folder of images in one command: talvor --add-images over 1,000 1.44 MB floppy
// images, against `mdir -/ -a` of mtools run on each image in turn, in the same run on a warm
// cache; and the same batch on one thread against two (TALVOR_JOBS), to show how it scales with
// cores. The images are made once into bench-cache beside this program: one floppy by mkfs.fat
// and mcopy, then copies that differ in their volume serial number and in their files' bytes.
// Prints figures, never pass/fail.

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "process_timing.h"

namespace {

namespace fs = std::filesystem;
using talvor::bench::median;
using talvor::bench::run_ms;

constexpr int image_count = 1000;
constexpr int rounds = 3;
constexpr std::size_t serial_offset = 39;  // the volume serial number in a FAT12 boot sector
constexpr std::size_t sector_bytes = 512;

void shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "bench_add_images: failed: %s\n", command.c_str());
    std::exit(1);
  }
}

// The first floppy: a few files in the root and in two folders, made by mtools.
std::string make_base(const fs::path& work) {
  fs::create_directories(work);
  const fs::path image = work / "base.img";
  shell("cd '" + work.string() + "' && rm -f base.img && mkfs.fat -C -F 12 base.img 1440 >/dev/null && "
        "head -c 20000 /dev/urandom > PROGRAM.EXE && printf 'read me\\n' > README.TXT && "
        "head -c 3000 /dev/urandom > 'Data file.dat' && head -c 70000 /dev/urandom > ARCHIVE.ZIP && "
        "mcopy -i base.img PROGRAM.EXE README.TXT 'Data file.dat' :: && mmd -i base.img ::TOOLS ::TOOLS/OLD && "
        "mcopy -i base.img ARCHIVE.ZIP README.TXT ::TOOLS && mcopy -i base.img PROGRAM.EXE ::TOOLS/OLD/P2.EXE");
  std::ifstream in(image, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// 1,000 copies, each with its own serial number and its own bytes in the last sectors of the
// data area (where the files' data lies, not their folders), in ten folders of a hundred.
void make_images(const fs::path& folder, const fs::path& work) {
  const std::string base = make_base(work);
  const fs::path made = folder.string() + ".new";
  fs::remove_all(made);
  for (int i = 0; i < image_count; ++i) {
    std::string copy = base;
    for (int b = 0; b < 4; ++b) copy[serial_offset + b] = static_cast<char>((i * 2654435761U) >> (8 * b));
    for (std::size_t at = copy.size() - 64 * sector_bytes; at < copy.size(); at += sector_bytes) {
      copy[at] = static_cast<char>(i);
      copy[at + 1] = static_cast<char>(i >> 8);
    }
    const fs::path sub = made / ("set" + std::to_string(i / 100));
    fs::create_directories(sub);
    std::ofstream(sub / ("disk" + std::to_string(1000 + i) + ".img"), std::ios::binary) << copy;
  }
  fs::rename(made, folder);
  fs::remove_all(work);
}

// The time of one --add-images run into a fresh index file, with TALVOR_JOBS set to jobs
// (empty: unset, one thread per core).
double add_images_ms(const fs::path& folder, const fs::path& index, const std::string& jobs) {
  fs::remove(index);
  fs::remove(fs::path(index).replace_extension(".INL"));
  if (jobs.empty()) {
    ::unsetenv("TALVOR_JOBS");
  } else {
    ::setenv("TALVOR_JOBS", jobs.c_str(), 1);
  }
  double ms = run_ms({TALVOR_BINARY, "-i", index.string(), "--add-images", folder.string()}, "", "");
  ::unsetenv("TALVOR_JOBS");
  return ms;
}

double mdir_each_ms(const std::vector<fs::path>& images) {
  double total = 0;
  for (const fs::path& image : images) total += run_ms({"mdir", "-/", "-a", "-i", image.string(), "::"}, "", "");
  return total;
}

}  // namespace

int main(int, char** argv) {
  ::setenv("MTOOLS_SKIP_CHECK", "1", 1);  // for mdir, run on an image file rather than a drive
  const fs::path cache = fs::absolute(argv[0]).parent_path() / "bench-cache";
  const fs::path folder = cache / "floppies-1000";
  if (!fs::exists(folder)) make_images(folder, cache / "floppies-work");
  std::vector<fs::path> images;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) images.push_back(entry.path());
  std::sort(images.begin(), images.end());
  const fs::path index = cache / "BATCH.INX";

  // Warm the cache and check that both run.
  (void)mdir_each_ms(images);
  (void)add_images_ms(folder, index, "");
  std::vector<double> mdir_ms;
  std::vector<double> all_ms;
  std::vector<double> one_ms;
  std::vector<double> two_ms;
  for (int r = 0; r < rounds; ++r) {
    mdir_ms.push_back(mdir_each_ms(images));
    all_ms.push_back(add_images_ms(folder, index, ""));
    one_ms.push_back(add_images_ms(folder, index, "1"));
    two_ms.push_back(add_images_ms(folder, index, "2"));
  }
  const double m = median(mdir_ms);
  const double a = median(all_ms);
  const double one = median(one_ms);
  const double two = median(two_ms);
  std::printf("%zu floppy images (1.44 MB, 6 files in 3 folders each), median of %d:\n", images.size(), rounds);
  std::printf("  mdir -/ -a on each image in turn      : %8.1f ms\n", m);
  std::printf("  talvor --add-images, one job per core : %8.1f ms\n", a);
  std::printf("  ratio talvor / mdir                   : %8.2f (goal: 1.5 or less)\n", a / m);
  std::printf("  TALVOR_JOBS=1                         : %8.1f ms\n", one);
  std::printf("  TALVOR_JOBS=2                         : %8.1f ms\n", two);
  std::printf("  speed-up 2 jobs against 1             : %8.2f (cores: %u)\n", one / two,
              static_cast<unsigned>(sysconf(_SC_NPROCESSORS_ONLN)));
  fs::remove(index);
  fs::remove(fs::path(index).replace_extension(".INL"));
  return 0;
}
