// Loading a large index file: 1,000,000 entry lines of 1,000, 10,000 and 30,000 directories
// (generated, realistic names), sorted as the writer writes them, and once with the entry lines
// shuffled. The program is run as a user runs it: with the file as its argument (the start-up
// load) and ended at once; and with the same file merged again with "S", which replaces every
// directory. Each is timed from start to exit with its peak memory, against two references on
// the same file in the same run: the yardstick ../shared/bench/ref.cpp beside the source folder
// (built here with g++ -O2 and run as "ref load FILE", whole process against whole process; the
// column is left out with a note when the file is absent), and the plain in-process parse of
// reference_parser.h, which only maps the file and parses it into vectors of records. The
// shuffled file is also held against the same file sorted. Prints figures, never pass/fail.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "indexfile/index_save.h"
#include "reference_parser.h"
#include "store/index_store.h"

namespace {

using Clock = std::chrono::steady_clock;
using talvor::FileEntry;
using talvor::IndexStore;

constexpr int entries = 1000000;
constexpr int rounds = 5;
constexpr const char* file_name = "BENCH.INX";

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Run {
  double seconds = 1e9;
  double peak_mib = 0;
};

void keep_best(Run& best, const Run& run) {
  if (run.seconds < best.seconds) best.seconds = run.seconds;
  best.peak_mib = std::max(best.peak_mib, run.peak_mib);
}

// Names as a disk of the time holds them: syllables, digits now and then, common extensions.
std::string random_name(std::mt19937& random) {
  static const char* const syllables[] = {"AB", "AC", "BE", "CO", "DA", "DE", "DI", "ED", "FI", "GO", "IN",
                                          "KA", "LO", "MA", "ME", "NO", "PA", "PR", "RE", "SE", "ST", "TE",
                                          "TO", "UT", "VE", "WI", "X", "Z"};
  std::uniform_int_distribution<int> syllable(0, sizeof syllables / sizeof *syllables - 1);
  std::uniform_int_distribution<int> length(1, 4);
  std::uniform_int_distribution<int> digit(0, 9);
  std::string name;
  for (int n = length(random); n > 0; --n) name += syllables[syllable(random)];
  if (digit(random) < 3) name += static_cast<char>('0' + digit(random));
  name.resize(std::min<std::size_t>(name.size(), 8));
  return name;
}

// Directory number d as a three-character code: digits and capitals, 46,656 codes in all.
std::string code_of(int d) {
  static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  return {digits[d / 1296 % 36], digits[d / 36 % 36], digits[d % 36]};
}

// Writes the file's entry lines again in a random order; the header and directory lines stay.
void shuffle_entry_lines(int directories) {
  std::string bytes;
  {
    std::FILE* in = std::fopen(file_name, "rb");
    char block[1 << 16];
    for (std::size_t n; in != nullptr && (n = std::fread(block, 1, sizeof block, in)) > 0;) bytes.append(block, n);
    if (in != nullptr) std::fclose(in);
  }
  std::size_t start = 0;
  for (int line = 0; line < 2 + directories; ++line) start = bytes.find("\r\n", start) + 2;
  std::vector<std::string_view> lines;
  for (std::size_t at = start; at < bytes.size();) {
    std::size_t end = bytes.find("\r\n", at) + 2;
    lines.emplace_back(bytes.data() + at, end - at);
    at = end;
  }
  std::mt19937 random(1989);
  std::shuffle(lines.begin(), lines.end(), random);
  std::FILE* out = std::fopen(file_name, "wb");
  std::fwrite(bytes.data(), 1, start, out);
  for (std::string_view line : lines) std::fwrite(line.data(), 1, line.size(), out);
  std::fclose(out);
}

// Builds the index in a store and saves it as file_name in the current folder; returns the
// seconds the save took.
double generate_index_file(int directories) {
  static const char* const extensions[] = {"EXE", "COM", "TXT", "DOC", "BAT", "SYS", "DAT", "PAS",
                                            "OBJ", "BAK", "C  ", "H  ", "WK1", "DBF", "   "};
  std::mt19937 random(4718);
  std::uniform_int_distribution<int> extension(0, sizeof extensions / sizeof *extensions - 1);
  std::uniform_int_distribution<int> size(0, 700);
  std::uniform_int_distribution<int> day(1, 28), month(1, 12), year(5, 12);

  IndexStore store;
  std::vector<FileEntry*> made;
  made.reserve(entries);
  std::vector<long long> total_k(directories, 0);
  for (int i = 0; i < entries; ++i) {
    FileEntry* entry = store.new_entry();
    entry->key.fill(' ');
    std::string name = random_name(random);
    std::memcpy(entry->name_bytes(), name.data(), name.size());
    std::memcpy(entry->ext_bytes(), extensions[extension(random)], 3);
    int d = i % directories;
    std::memcpy(entry->dir_code_bytes(), code_of(d).data(), 3);
    entry->size_k = size(random);
    int packed = year(random) << 9 | month(random) << 5 | day(random);
    entry->date = {static_cast<std::uint8_t>(packed & 0xFF), static_cast<std::uint8_t>(packed >> 8)};
    total_k[d] += entry->size_k;
    made.push_back(entry);
  }
  std::sort(made.begin(), made.end(),
            [](const FileEntry* a, const FileEntry* b) { return talvor::compare_keys(a->key, b->key) < 0; });
  talvor::EntryPosition position = store.begin_position();
  for (FileEntry* entry : made) store.insert_entry_at(entry, position);
  for (int d = 0; d < directories; ++d) {
    talvor::DirectoryRecord* record = store.new_directory();
    record->code = code_of(d);
    record->description = "Backup schijf " + std::to_string(d + 1) + " van de afdeling";
    record->total_k = total_k[d];
    record->file_count = entries / directories + (d < entries % directories ? 1 : 0);
    (void)store.insert_directory(record);
  }
  store.count_loaded(directories, entries);

  Clock::time_point start = Clock::now();
  std::string target = (std::filesystem::current_path() / file_name).string();
  if (talvor::save_index_file(store, target, talvor::SaveMode::replace) != 0) {
    std::fprintf(stderr, "cannot write %s\n", file_name);
    std::exit(1);
  }
  return seconds_since(start);
}

// The reference parse, in a process of its own (the benchmark re-run with an argument) so that
// its peak memory is its own. Writes the seconds it took to stdout.
int reference_main() {
  talvor::bench::ReferenceIndex index;
  Clock::time_point start = Clock::now();
  bool ok = talvor::bench::parse_reference(file_name, index);
  double seconds = seconds_since(start);
  if (!ok || index.entries.size() != static_cast<std::size_t>(entries)) return 1;
  std::printf("%.9f\n", seconds);
  return 0;
}

Run run_reference() {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) std::exit(1);
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    ::execl("/proc/self/exe", "bench_index_load", "--reference", static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(pipe_fds[1]);
  char text[64] = {};
  ssize_t n = ::read(pipe_fds[0], text, sizeof text - 1);
  ::close(pipe_fds[0]);
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  double seconds = n > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? std::atof(text) : -1;
  return {seconds, static_cast<double>(usage.ru_maxrss) / 1024.0};
}

// The yardstick, built from ../shared/bench/ref.cpp beside the source folder into the working
// folder; empty when the source is absent or does not build.
std::string build_yardstick() {
  const std::filesystem::path source = std::filesystem::path(TALVOR_SOURCE_DIR) / ".." / "shared" / "bench" / "ref.cpp";
  if (!std::filesystem::exists(source)) {
    std::printf("note: %s is absent; the ref.cpp column is left out\n", source.c_str());
    return {};
  }
  const std::string binary = (std::filesystem::current_path() / "ref").string();
  const std::string command = "g++ -O2 -std=c++20 -o '" + binary + "' '" + source.string() + "'";
  if (std::system(command.c_str()) != 0) {
    std::printf("note: %s did not build; the ref.cpp column is left out\n", source.c_str());
    return {};
  }
  return binary;
}

// Runs "ref load FILE" with its output thrown away; times it from start to exit.
Run run_yardstick(const std::string& binary) {
  Clock::time_point start = Clock::now();
  pid_t child = ::fork();
  if (child == 0) {
    int null_fd = ::open("/dev/null", O_WRONLY);
    ::dup2(null_fd, STDOUT_FILENO);
    ::execl(binary.c_str(), binary.c_str(), "load", file_name, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  double seconds = seconds_since(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "ref ended with status %d\n", status);
    std::exit(1);
  }
  return {seconds, static_cast<double>(usage.ru_maxrss) / 1024.0};
}

// Runs the program with the argument and the keys as its input (plain output, thrown away);
// times it from start to exit.
Run run_program(const char* argument, const std::string& keys) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) std::exit(1);
  Clock::time_point start = Clock::now();
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipe_fds[0], STDIN_FILENO);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    int null_fd = ::open("/dev/null", O_WRONLY);
    ::dup2(null_fd, STDOUT_FILENO);
    ::execl(TALVOR_BINARY, TALVOR_BINARY, argument, static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(pipe_fds[0]);
  if (::write(pipe_fds[1], keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) std::exit(1);
  ::close(pipe_fds[1]);
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  double seconds = seconds_since(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "talvor ended with status %d\n", status);
    std::exit(1);
  }
  return {seconds, static_cast<double>(usage.ru_maxrss) / 1024.0};
}

struct Config {
  int directories;
  bool shuffled;
};

struct Figures {
  Run yardstick, reference, load, merge;
};

Figures measure(const Config& config, const std::string& yardstick) {
  double save_seconds = generate_index_file(config.directories);
  if (config.shuffled) shuffle_entry_lines(config.directories);
  double megabytes = static_cast<double>(std::filesystem::file_size(file_name)) / (1024.0 * 1024.0);
  std::printf("index file: %d entry lines%s, %d directories, %.1f MiB (saved with \"B\"'s writer in %.3f s)\n", entries,
              config.shuffled ? " shuffled" : "", config.directories, megabytes, save_seconds);
  Figures figures;
  for (int round = 0; round < rounds; ++round) {
    if (!yardstick.empty()) keep_best(figures.yardstick, run_yardstick(yardstick));
    keep_best(figures.reference, run_reference());
    // Start-up pause, then E: the index is saved, so the program ends at once.
    keep_best(figures.load, run_program(file_name, "\nE"));
    // Start-up pause; S, index disk, name, pause; E and J (the merge left the index unsaved).
    keep_best(figures.merge, run_program(file_name, "\nS\nBENCH\n\nEJ"));
  }
  if (figures.reference.seconds < 0) {
    std::fprintf(stderr, "the reference parse failed\n");
    std::exit(1);
  }
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--reference") == 0) return reference_main();
  std::string pattern = (std::filesystem::temp_directory_path() / "talvor-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  std::filesystem::path folder = pattern;
  std::filesystem::current_path(folder);

  const std::string yardstick = build_yardstick();
  const Config configs[] = {{1000, false}, {10000, false}, {30000, false}, {1000, true}};
  Figures figures[std::size(configs)];
  for (std::size_t c = 0; c < std::size(configs); ++c) figures[c] = measure(configs[c], yardstick);

  std::printf("\nbest of %d runs, %d entry lines  ref.cpp  x ref.cpp  reference      load    x ref   S alone   x load"
              "   peak MiB\n",
              rounds, entries);
  for (std::size_t c = 0; c < std::size(configs); ++c) {
    const Figures& f = figures[c];
    double merge_only = f.merge.seconds - f.load.seconds;
    char yardstick_columns[32] = "        -          -";
    if (!yardstick.empty())
      std::snprintf(yardstick_columns, sizeof yardstick_columns, "%7.3f     %6.2f", f.yardstick.seconds,
                    f.load.seconds / f.yardstick.seconds);
    std::printf("%6d directories%-10s  %s    %7.3f   %7.3f   %6.2f   %7.3f   %6.2f   %8.1f\n", configs[c].directories,
                configs[c].shuffled ? ", shuffled" : "", yardstick_columns, f.reference.seconds, f.load.seconds,
                f.load.seconds / f.reference.seconds, merge_only, merge_only / f.load.seconds,
                std::max(f.load.peak_mib, f.merge.peak_mib));
  }
  std::printf("shuffled file against the same file sorted: load %.2fx\n",
              figures[3].load.seconds / figures[0].load.seconds);
  std::printf("goals: load within 1.5x of ref.cpp at 1,000 and 30,000 directories; S alone within 2x of the load\n"
              "at 10,000 directories; the shuffled file within 3x of the sorted one; peak memory at most 100 MiB\n");

  std::filesystem::current_path(folder.parent_path());
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return 0;
}
