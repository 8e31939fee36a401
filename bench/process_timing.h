#pragma once
// Whole program runs timed for the benchmarks: a run with its wall time (ended at once when the
// program fails, since a figure for a failed run means nothing), the median of such times, and
// the best wall and CPU times over rounds.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace talvor::bench {

// Runs a program (found on PATH) with stdin from a file (or /dev/null when input is empty),
// stdout and stderr to /dev/null, and INDEX set to index unless that is empty; returns the wall
// time in milliseconds. A program that fails ends the benchmark with status 1.
inline double run_ms(const std::vector<std::string>& argv, const std::string& input, const std::string& index) {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    int in = ::open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
    int out = ::open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    if (!index.empty()) ::setenv("INDEX", index.c_str(), 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed (status %d)\n", argv[0].c_str(), status);
    std::exit(1);
  }
  return ms;
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The best times of a program's runs, and the exit status of the last (-1 when it did not exit
// normally).
struct Timing {
  double wall_ms = 1e300;
  double cpu_ms = 1e300;
  int status = -1;
};

// Runs a program (found on PATH) with its standard output into the file output (made or
// emptied first); keeps the best wall and CPU times in best. A program that cannot be started
// leaves best as it was.
inline void time_once(Timing& best, const std::vector<std::string>& args, const std::string& output = "/dev/null") {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return;
  }
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  std::chrono::duration<double, std::milli> wall = std::chrono::steady_clock::now() - start;
  posix_spawn_file_actions_destroy(&actions);
  double cpu = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
               (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  best.wall_ms = std::min(best.wall_ms, wall.count());
  best.cpu_ms = std::min(best.cpu_ms, cpu);
  best.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace talvor::bench
