#include "help/help_viewer.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>

#include "menu/dialogue.h"

namespace talvor {
namespace {

constexpr int carriage_return = 13;
constexpr int line_feed = 10;
constexpr int ctrl_z = 26;
constexpr char page_break = '\f';

bool at_end(TextFile& file) {
  int c = file.peek();
  return c == end_of_file || c == ctrl_z;
}

// The next line, cut to 80 characters; the rest of a longer line is skipped. The CR and an LF
// right after it (or a bare LF) are consumed; a Ctrl-Z is not, so the file stays at its end.
std::string read_help_line(TextFile& file) {
  std::string line;
  for (;;) {
    int c = file.peek();
    if (c == end_of_file || c == ctrl_z) return line;
    file.get();
    if (c == carriage_return) {
      if (file.peek() == line_feed) file.get();
      return line;
    }
    // A help file edited on Linux ends its lines with a bare LF; DOS text never holds one.
    if (c == line_feed) return line;
    if (line.size() < help_line_length) line.push_back(static_cast<char>(c));
  }
}

// TextFile names are cut to 20 characters, like every name a user types; an installed copy's
// path is usually longer, so it is opened through the short /proc name of a descriptor.
int open_by_path(TextFile& file, const std::string& path) {
  if (path.size() <= file_name_length) return open_for_reading(file, path);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  int result = open_for_reading(file, "/proc/self/fd/" + std::to_string(fd));
  ::close(fd);
  return result;
}

std::string program_folder() {
  char path[PATH_MAX];
  ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  std::string program(path, static_cast<std::size_t>(length));
  std::size_t slash = program.rfind('/');
  return slash == std::string::npos ? std::string() : program.substr(0, slash);
}

}  // namespace

std::vector<std::string> installed_help_files() {
  std::vector<std::string> files;
  std::string folder = program_folder();
  if (!folder.empty()) {
    files.push_back(folder + "/" + std::string(help_file_name));
    files.push_back(folder + "/../share/talvor/" + std::string(help_file_name));
  }
#ifdef TALVOR_HELP_INSTALLED
  files.emplace_back(TALVOR_HELP_INSTALLED);
#endif
  return files;
}

int open_help_file(TextFile& file, const std::vector<std::string>& installed) {
  int result = open_for_reading(file, help_file_name);
  // Only a missing file falls back to the installed copy; a help file that is there but cannot
  // be read is reported.
  if (result != ENOENT) return result;
  for (const std::string& path : installed) {
    if (open_by_path(file, path) == 0) return 0;
  }
  return result;
}

bool page_help_file(Console& console, TextFile& file) {
  int rows = 0;
  int answer = 0;
  auto end_page = [&] {
    // Every page takes exactly 22 rows, so the pause always stands on row 24.
    for (; rows < help_page_rows; ++rows) console.line_end();
    answer = continue_or_end(console);
    console.clear();
    rows = 0;
  };
  while (!at_end(file) && answer != 'E') {
    std::string line = read_help_line(file);
    if (file.read_error() != 0) return false;
    if (!line.empty() && line[0] == page_break) {
      end_page();
      continue;
    }
    console.show_text(line);
    console.line_end();
    ++rows;
    if (at_end(file) || rows == help_page_rows) {
      if (file.read_error() != 0) return false;
      end_page();
    }
  }
  return file.read_error() == 0;
}

void run_help(Console& console, const std::vector<std::string>& installed) {
  console.clear();
  insert_index_disk(console);
  console.clear();
  TextFile file;
  if (open_help_file(file, installed) != 0) {
    report_no_access(console);
    press_return(console);
  } else if (!page_help_file(console, file)) {
    // A help file that cannot be read ends the command, not the program.
    report_no_access(console);
    press_return(console);
  }
  close_file(file);
}

}  // namespace talvor
