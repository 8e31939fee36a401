// Depth: a FAT16 image and a host tree nested 1,000 and 20,000 folders deep (the nested trees
// of tests/disk/nested_trees.h: at every level a file, the next level and a folder with a
// file), walked by handle in this process (walk_disk), and catalogued by the whole program
// (talvor -i X.INX --add A01 PATH). For each: the time, the peak memory, and the ratio of the
// deep to the shallow figure. Linear growth gives a ratio near 20. In process the peak memory
// is the heap's, counted by this program's operator new; for the whole program it is the peak
// resident size. Given a second program (`bench_depth OTHER_TALVOR`), its whole-program figures
// are printed too, for a before/after comparison in the same run. Prints figures, never
// pass/fail. Trees are made once and kept in bench-cache beside this program.

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "../tests/disk/nested_trees.h"
#include "disk/disk_source.h"
#include "disk/disk_walk.h"

extern char** environ;

namespace {

// The heap in use and its peak, counted by every allocation of this program.
std::atomic<std::size_t> heap_bytes{0};
std::atomic<std::size_t> heap_peak{0};

void* counted(std::size_t size) {
  void* block = std::malloc(size + sizeof(std::max_align_t));
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  std::size_t now = heap_bytes += size;
  std::size_t peak = heap_peak.load();
  while (now > peak && !heap_peak.compare_exchange_weak(peak, now)) {
  }
  return static_cast<char*>(block) + sizeof(std::max_align_t);
}

void uncounted(void* pointer) {
  if (pointer == nullptr) return;
  void* block = static_cast<char*>(pointer) - sizeof(std::max_align_t);
  heap_bytes -= *static_cast<std::size_t*>(block);
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void operator delete(void* pointer) noexcept { uncounted(pointer); }
void operator delete[](void* pointer) noexcept { uncounted(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { uncounted(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { uncounted(pointer); }

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int shallow = 1000;
constexpr int deep = 20000;
constexpr int rounds = 5;
constexpr int program_seconds = 300;  // a whole-program run given up after this

struct Figure {
  double ms = 0;
  double peak_mb = 0;
  bool finished = true;
};

class CountingSink : public talvor::WalkSink {
 public:
  void enter_folder(const talvor::FoundEntry&) override { ++folders; }
  void leave_folder() override {}
  void file(const talvor::FoundEntry&) override { ++files; }
  long folders = 0;
  long files = 0;
};

// The best time of a few walks of path in this process, and the heap's peak during one.
Figure walk_in_process(const std::string& path, int depth) {
  Figure figure;
  figure.ms = 1e300;
  for (int r = 0; r < rounds; ++r) {
    const std::size_t before = heap_bytes.load();
    heap_peak = before;
    Clock::time_point start = Clock::now();
    CountingSink sink;
    {
      std::unique_ptr<talvor::DiskSource> source = talvor::open_disk(path);
      (void)talvor::walk_disk(*source, sink);
    }
    figure.ms = std::min(figure.ms, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    figure.peak_mb = static_cast<double>(heap_peak.load() - before) / (1024.0 * 1024.0);
    if (sink.files != 2L * (depth + 1)) {
      std::fprintf(stderr, "bench_depth: %s gave %ld files, not %ld\n", path.c_str(), sink.files, 2L * (depth + 1));
      std::exit(1);
    }
  }
  return figure;
}

// One whole-program run: wall time and peak resident size; given up after program_seconds.
Figure run_program(const std::vector<std::string>& args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  Figure figure;
  Clock::time_point start = Clock::now();
  pid_t child = 0;
  if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "bench_depth: cannot run %s\n", argv[0]);
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  for (;;) {
    pid_t done = ::wait4(child, &status, WNOHANG, &usage);
    if (done == child) break;
    if (Clock::now() - start > std::chrono::seconds(program_seconds)) {
      ::kill(child, SIGKILL);
      ::wait4(child, &status, 0, &usage);
      figure.finished = false;
      break;
    }
    ::usleep(2000);
  }
  figure.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  figure.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  if (figure.finished && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) {
    std::fprintf(stderr, "bench_depth: %s failed (status %d)\n", argv[0], status);
    std::exit(1);
  }
  return figure;
}

// The best of a few whole-program runs cataloguing path into a fresh index file.
Figure catalogue(const std::string& program, const std::string& path, const fs::path& scratch) {
  Figure best;
  best.ms = 1e300;
  const int tries = 3;
  for (int r = 0; r < tries; ++r) {
    fs::remove(scratch / "DEPTH.INX");
    Figure run = run_program({program, "-i", (scratch / "DEPTH.INX").string(), "--add", "A01", path});
    if (!run.finished) return run;  // one run past the limit says enough
    if (run.ms < best.ms) best = run;
    if (run.ms > 10000) break;  // a slow run needs no second one
  }
  return best;
}

void print_row(const char* what, const Figure& low, const Figure& high) {
  if (!high.finished) {
    std::printf("  %-34s %9.1f ms %7.1f MB | not done in %d s (%.0f MB so far) |\n", what, low.ms, low.peak_mb,
                program_seconds, high.peak_mb);
    return;
  }
  std::printf("  %-34s %9.1f ms %7.1f MB | %9.1f ms %7.1f MB | x%6.1f time, x%6.1f memory\n", what, low.ms, low.peak_mb,
              high.ms, high.peak_mb, high.ms / low.ms, low.peak_mb > 0 ? high.peak_mb / low.peak_mb : 0.0);
}

void fail(const char* what) {
  std::fprintf(stderr, "bench_depth: cannot make %s\n", what);
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path cache = fs::absolute(argv[0]).parent_path() / "bench-cache";
  fs::create_directories(cache);
  auto fat_image = [&](int depth) {
    fs::path image = cache / ("nested-fat16-" + std::to_string(depth) + ".img");
    if (!fs::exists(image)) {
      fs::path temporary = image.string() + ".new";
      if (!talvor::test::make_nested_fat_image(temporary.string(), depth)) fail(image.c_str());
      fs::rename(temporary, image);
    }
    return image.string();
  };
  auto host_tree = [&](int depth) {
    fs::path tree = cache / ("nested-tree-" + std::to_string(depth));
    if (!fs::exists(tree)) {
      fs::path temporary = tree.string() + ".new";
      talvor::test::remove_tree(temporary.string());
      fs::create_directories(temporary);
      if (!talvor::test::make_nested_host_tree(temporary.string(), depth)) fail(tree.c_str());
      fs::rename(temporary, tree);
    }
    return tree.string();
  };
  const std::string fat_low = fat_image(shallow), fat_high = fat_image(deep);
  const std::string host_low = host_tree(shallow), host_high = host_tree(deep);

  std::printf("Nested folders: %d deep | %d deep | ratio (linear: x%d)\n", shallow, deep, deep / shallow);
  std::printf("walk_disk in this process (best of %d, heap peak):\n", rounds);
  print_row("FAT16 image", walk_in_process(fat_low, shallow), walk_in_process(fat_high, deep));
  print_row("host tree", walk_in_process(host_low, shallow), walk_in_process(host_high, deep));

  const fs::path scratch = cache / "depth-scratch";
  fs::create_directories(scratch);
  std::vector<std::pair<std::string, std::string>> programs = {{"this build", TALVOR_BINARY}};
  if (argc > 1) programs.emplace_back("given program", argv[1]);
  for (const auto& [name, program] : programs) {
    std::printf("whole program, %s: talvor -i X.INX --add A01 PATH (best of up to 3, peak resident size):\n", name.c_str());
    print_row("FAT16 image", catalogue(program, fat_low, scratch), catalogue(program, fat_high, scratch));
    print_row("host tree", catalogue(program, host_low, scratch), catalogue(program, host_high, scratch));
  }
  std::printf("goal for the whole program: %d deep within x30 the time of %d deep (or 1 s), under 100 MB\n", deep, shallow);
  return 0;
}
