// Scanning disk images: the program cataloguing a FAT32 image of 100,000 files in 5,050
// folders (screen output to /dev/null), against `mdir -/ -a` of mtools on the same image in the
// same run, on a warm cache; and the same for a 1.44 MB floppy image. The FAT32 image is made
// once by mtools (mcopy -s of a generated tree) and kept in bench-cache beside this program.
// Prints figures, never pass/fail.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "process_timing.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using talvor::bench::median;
using talvor::bench::run_ms;

constexpr int top_folders = 50;
constexpr int folders_per_top = 100;
constexpr int files_per_folder = 20;
constexpr int rounds = 5;

void fail(const char* what) {
  std::perror(what);
  std::exit(1);
}

// 50 x 100 folders of 20 files: half with long names, half 8.3; every fifth file holds data.
void make_tree(const fs::path& root, int tops) {
  for (int t = 0; t < tops; ++t) {
    for (int f = 0; f < folders_per_top; ++f) {
      fs::path folder = root / ("Top folder " + std::to_string(t)) / ("sub" + std::to_string(f));
      fs::create_directories(folder);
      for (int n = 0; n < files_per_folder; ++n) {
        std::string name = n % 2 == 0 ? "Holiday picture number " + std::to_string(n) + ".jpeg" : "F" + std::to_string(n) + ".TXT";
        int fd = ::open((folder / name).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd < 0 || ::ftruncate(fd, n % 5 == 0 ? (n * 37 + f) % 1500 : 0) != 0) fail("bench_disk_image: tree");
        ::close(fd);
      }
    }
  }
}

void shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "bench_disk_image: failed: %s\n", command.c_str());
    std::exit(1);
  }
}

// Makes image (mkfs.fat with size_k and type) holding a generated tree of tops x 100 folders.
void make_image(const fs::path& image, const char* mkfs_options, int size_k, int tops) {
  const fs::path work = image.string() + ".tree";
  fs::remove_all(work);
  make_tree(work, tops);
  const std::string temporary = image.string() + ".new";
  shell("rm -f '" + temporary + "' && mkfs.fat -C " + mkfs_options + " '" + temporary + "' " + std::to_string(size_k) +
        " >/dev/null && cd '" + work.string() + "' && MTOOLS_SKIP_CHECK=1 mcopy -s -m -i '" + temporary + "' * ::");
  fs::rename(temporary, image);
  fs::remove_all(work);
}

void compare(const char* what, const fs::path& image, const std::string& keys_file) {
  const std::vector<std::string> mdir = {"mdir", "-/", "-a", "-i", image.string(), "::"};
  const std::vector<std::string> talvor = {TALVOR_BINARY};
  run_ms(mdir, "", "");  // warm the cache
  run_ms(talvor, keys_file, image.string());
  std::vector<double> mdir_ms;
  std::vector<double> talvor_ms;
  for (int r = 0; r < rounds; ++r) {
    mdir_ms.push_back(run_ms(mdir, "", ""));
    talvor_ms.push_back(run_ms(talvor, keys_file, image.string()));
  }
  double m = median(mdir_ms);
  double t = median(talvor_ms);
  std::printf("%s\n", what);
  std::printf("  mdir -/ -a                    : %8.1f ms (median of %d)\n", m, rounds);
  std::printf("  talvor V pass, screen to null : %8.1f ms (median of %d, whole program run)\n", t, rounds);
  std::printf("  ratio talvor / mdir           : %8.2f (goal: 1 or less)\n", t / m);
}

}  // namespace

int main(int, char** argv) {
  ::setenv("MTOOLS_SKIP_CHECK", "1", 1);  // for mdir, run on an image file rather than a drive
  const fs::path cache = fs::absolute(argv[0]).parent_path() / "bench-cache";
  fs::create_directories(cache);
  const fs::path big = cache / "fat32-100000-files.img";
  const fs::path floppy = cache / "floppy-1440k.img";
  if (!fs::exists(big)) {
    Clock::time_point made = Clock::now();
    make_image(big, "-F 32 -s 1", 98304, top_folders);
    std::printf("made %s in %.0f ms\n", big.c_str(), std::chrono::duration<double, std::milli>(Clock::now() - made).count());
  }
  if (!fs::exists(floppy)) make_image(floppy, "-F 12", 1440, 1);  // 100 folders, 2,000 files: fills the floppy's root

  // Keys for one "V" pass that scans and does not add, then the end: V, code, Enter at both
  // disk prompts, N (not added), N (no other directory), E, J (leave although changed).
  const std::string keys_file = (cache / "keys").string();
  FILE* keys = std::fopen(keys_file.c_str(), "w");
  if (keys == nullptr || std::fputs("vbe\r\r\rNNej", keys) < 0 || std::fclose(keys) != 0) fail("bench_disk_image: keys");

  compare("FAT32 image, 100,000 files in 5,050 folders:", big, keys_file);
  compare("1.44 MB floppy image:", floppy, keys_file);
  return 0;
}
