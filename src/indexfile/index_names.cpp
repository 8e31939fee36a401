#include "indexfile/index_names.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "files/textfile.h"
#include "text/letters.h"

namespace talvor {
namespace {

constexpr std::string_view index_extension = ".INX";

bool is_index_file_name(const char* name) {
  std::string_view text(name);
  // A leading dot marks a hidden file, which the listing leaves out.
  if (text.empty() || text.front() == '.' || text.size() < index_extension.size()) return false;
  return ::strcasecmp(text.substr(text.size() - index_extension.size()).data(), ".inx") == 0;
}

}  // namespace

std::vector<IndexFileInfo> index_files_here() {
  std::vector<IndexFileInfo> files;
  DIR* folder = ::opendir(".");
  if (folder == nullptr) return files;
  while (dirent* entry = ::readdir(folder)) {
    if (!is_index_file_name(entry->d_name)) continue;
    struct stat info {};
    if (::stat(entry->d_name, &info) != 0 || !S_ISREG(info.st_mode)) continue;
    files.push_back({entry->d_name, static_cast<unsigned long long>(info.st_size)});
  }
  ::closedir(folder);
  // readdir's order depends on the file system; a sorted list reads the same everywhere.
  std::sort(files.begin(), files.end(),
            [](const IndexFileInfo& a, const IndexFileInfo& b) { return a.name < b.name; });
  return files;
}

long long rounded_size_k(unsigned long long bytes) {
  // The byte count as an unsigned 32-bit number, in K as low 16 bits / 1024 + high 16 bits
  // * 64: exact in a double, so adding a half and flooring rounds halves up.
  unsigned long long low32 = bytes & 0xFFFFFFFFull;
  double kilobytes = static_cast<double>(low32 & 0xFFFF) / 1024.0 + static_cast<double>(low32 >> 16) * 64.0;
  return static_cast<long long>(std::floor(kilobytes + 0.5));
}

std::vector<std::string> index_file_names_here() {
  std::vector<std::string> names;
  for (IndexFileInfo& file : index_files_here()) names.push_back(std::move(file.name));
  return names;
}

std::string normalise_index_name(std::string_view name) {
  std::string result(name.substr(0, file_name_length));
  for (char& c : result) c = static_cast<char>(fold_upper(static_cast<unsigned char>(c)));
  if (!result.empty() && position_of(".", result) == 0) {
    result.append(index_extension);
    result.resize(std::min(result.size(), file_name_length));
  }
  return result;
}

}  // namespace talvor
