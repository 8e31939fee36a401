// What the end-to-end tests share: files read and written whole, the small demo index, a
// scratch folder that goes with all it holds, the menu seen on screen, and the program or a
// shell command run as a shell runs it, with its output, errors and exit status.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "support/pty_session.h"

namespace talvor::test {

// Two directories and three files in the index file format.
inline const std::string demo_index_bytes =
    "T A L V O R V2.1\r\n2\r\nA01 57 2 Tekstverwerking\r\nB2  3 1 Backup januari\r\n"
    "BRIEF   TXTA01 5 110 18\r\nEDIT    EXEA01 52 98 17\r\nNOTES   DOCB2  3 52 18\r\n";

// The bytes of a file; empty when it cannot be read.
inline std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void put_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Whether the main menu stands on screen: its prompt on row 22.
inline bool menu_is_drawn(const PtySession& pty) { return trimmed(pty.row(22)).rfind("  Keuze?", 0) == 0; }

// A new folder under the temporary folder (mode 0700, as mkdtemp makes it), removed with all it
// holds when the object goes. path() is empty when the folder could not be made.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix = "talvor-e2e") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// What a finished program left: its exit status (-1 when it did not exit normally), standard
// output and standard error.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs `command` through sh with no standard input.
inline Outcome run_shell(const std::string& command) {
  Outcome result;
  ScratchFolder scratch("talvor-shell");
  const std::filesystem::path err_file = scratch.path() / "stderr.txt";
  FILE* pipe = ::popen(("(" + command + ") </dev/null 2>'" + err_file.string() + "'").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.out.append(buffer, n);
  int status = ::pclose(pipe);
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  result.err = file_bytes(err_file);
  return result;
}

// Runs the program in `folder` with args, LC_ALL=C, TALVOR_CODEPAGE unset and then the
// variables of env set. Standard input holds `input` (kept in the folder's .stdin), or is
// /dev/null when that is empty; standard output and error pass through .stdout and .stderr.
inline Outcome run_program(const std::filesystem::path& folder, const std::vector<std::string>& args,
                           const std::vector<std::pair<std::string, std::string>>& env = {},
                           const std::string& input = "") {
  if (!input.empty()) put_file(folder / ".stdin", input);
  pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(folder.c_str()) != 0) ::_exit(120);
    ::setenv("LC_ALL", "C", 1);
    ::unsetenv("TALVOR_CODEPAGE");
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    int in = ::open(input.empty() ? "/dev/null" : ".stdin", O_RDONLY);
    int out = ::open(".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) ::_exit(121);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    std::vector<char*> argv = {const_cast<char*>(TALVOR_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(TALVOR_BINARY, argv.data());
    ::_exit(122);
  }
  Outcome result;
  int status = 0;
  ::waitpid(child, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = file_bytes(folder / ".stdout");
  result.err = file_bytes(folder / ".stderr");
  return result;
}

}  // namespace talvor::test
