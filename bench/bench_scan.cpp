// Scanning a disk: the program cataloguing a generated tree of 100,000 files in about 5,000
// folders (screen output to /dev/null), against `find ROOT -printf '%s %T@ %p\n'` on the same
// tree in the same run, on a warm cache. Also the cost of 8.3 aliases for names sharing a base.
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

#include "text/codepage.h"
#include "disk/short_names.h"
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

// 50 x 100 folders of 20 files: half with long names (aliases with tails), half 8.3 already.
void make_tree(const fs::path& root) {
  for (int t = 0; t < top_folders; ++t) {
    fs::path top = root / ("Top folder " + std::to_string(t));
    for (int f = 0; f < folders_per_top; ++f) {
      fs::path folder = top / ("sub" + std::to_string(f));
      fs::create_directories(folder);
      for (int n = 0; n < files_per_folder; ++n) {
        std::string name = n % 2 == 0 ? "Holiday picture number " + std::to_string(n) + ".jpeg"
                                      : "F" + std::to_string(n) + ".TXT";
        int fd = ::open((folder / name).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd < 0 || ::ftruncate(fd, (n * 7919) % 200000) != 0) {
          std::perror("bench_scan: creating the tree");
          std::exit(1);
        }
        ::close(fd);
      }
    }
  }
}

void bench_aliases() {
  const talvor::CodePage page(850);
  for (int count : {2000, 20000}) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back("photo_2024_" + std::to_string(100000 + i) + ".jpeg");
    std::vector<std::string_view> views(names.begin(), names.end());
    Clock::time_point start = Clock::now();
    std::vector<std::string> aliases = talvor::make_short_names(views, page);
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf("aliases for %5d names sharing one base: %7.2f ms (%.2f us a name; last %s)\n", count, ms,
                ms * 1000 / count, aliases.back().c_str());
  }
}

}  // namespace

int main() {
  std::string pattern = (fs::temp_directory_path() / "talvor-bench-scan-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("bench_scan: mkdtemp");
    return 1;
  }
  const fs::path root = pattern;
  const fs::path disk = root / "disk";
  Clock::time_point made = Clock::now();
  make_tree(disk);
  std::printf("tree: %d files in %d folders under %s (made in %.0f ms)\n", top_folders * folders_per_top * files_per_folder,
              top_folders * folders_per_top + top_folders, disk.c_str(),
              std::chrono::duration<double, std::milli>(Clock::now() - made).count());

  // Keys for one "V" pass that scans and does not add, then the end: V, code, Enter at both
  // disk prompts, N (not added), N (no other directory), E, J (leave although changed).
  const std::string keys_file = (root / "keys").string();
  FILE* keys = std::fopen(keys_file.c_str(), "w");
  if (keys == nullptr || std::fputs("vbe\r\r\rNNej", keys) < 0 || std::fclose(keys) != 0) {
    std::perror("bench_scan: keys");
    return 1;
  }

  const std::vector<std::string> find_command = {"find", disk.string(), "-printf", "%s %T@ %p\\n"};
  const std::vector<std::string> talvor_command = {TALVOR_BINARY};
  run_ms(find_command, "", "");  // warm the cache
  run_ms(talvor_command, keys_file, disk.string());
  std::vector<double> find_ms;
  std::vector<double> talvor_ms;
  for (int r = 0; r < rounds; ++r) {
    find_ms.push_back(run_ms(find_command, "", ""));
    talvor_ms.push_back(run_ms(talvor_command, keys_file, disk.string()));
  }
  double f = median(find_ms);
  double t = median(talvor_ms);
  std::printf("find -printf '%%s %%T@ %%p\\n'   : %8.1f ms (median of %d)\n", f, rounds);
  std::printf("talvor V pass, screen to null: %8.1f ms (median of %d, whole program run)\n", t, rounds);
  std::printf("ratio talvor / find          : %8.2f (goal: 1.5 or less)\n", t / f);

  bench_aliases();

  std::error_code ignored;
  fs::remove_all(root, ignored);
  return 0;
}
