#pragma once
// Disk images for tests, made by the real tools (dosfstools, mtools, genisoimage, sfdisk) in a
// temporary folder, and a scan of them through the source INDEX would choose.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/scanner.h"
#include "disk/disk_source.h"

namespace talvor::test {

// A file as the catalogue keeps it: NAME.EXT, size in K, date as YYYY-MM-DD.
struct Catalogued {
  std::string name;
  long long size_k = 0;
  std::string date;
  bool operator==(const Catalogued&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Catalogued& c) {
  return out << c.name << " " << c.size_k << "K " << c.date;
}

inline std::string packed_date_text(unsigned date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", 1980 + (date >> 9), (date >> 5) & 15, date & 31);
  return text;
}

struct ImageScan {
  std::vector<Catalogued> files;
  ReadProblems problems;
  long long count = 0;
};

// Scans path as "V" does with INDEX set to it.
inline ImageScan scan_image(const std::string& path) {
  IndexStore store;
  DirectoryRecord* record = store.new_directory();
  ScanChain chain(store);
  std::unique_ptr<DosEnumeration> source = open_disk_source(path);
  ScanSink quiet;
  ImageScan result;
  result.problems = scan_disk(*source, path, *record, chain, quiet);
  result.count = record->file_count;
  for (const FileEntry* e = chain.first(); e != nullptr; e = e->next) {
    std::string name(e->name());
    name.erase(name.find_last_not_of(' ') + 1);
    std::string ext(e->ext());
    ext.erase(ext.find_last_not_of(' ') + 1);
    if (!ext.empty()) name += "." + ext;
    result.files.push_back({name, e->size_k, packed_date_text(static_cast<unsigned>(e->date[0] | e->date[1] << 8))});
  }
  store.release_directory(record);
  return result;
}

// A temporary folder for images, removed afterwards; run() runs a shell command in it.
class ImageFolder {
 public:
  ImageFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "talvor-img-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~ImageFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ImageFolder(const ImageFolder&) = delete;
  ImageFolder& operator=(const ImageFolder&) = delete;

  std::string at(const std::string& name) const { return path_ + "/" + name; }
  // Runs command with the folder as working folder and MTOOLS_SKIP_CHECK set; its output.
  std::string run(const std::string& command, bool* ok = nullptr) const {
    std::string full = "cd '" + path_ + "' && export MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=0 && (" + command + ") 2>&1";
    std::string output;
    FILE* pipe = ::popen(full.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    int status = ::pclose(pipe);
    if (ok != nullptr) *ok = status == 0;
    return output;
  }

 private:
  std::string path_;
};

// Whether a program is on the PATH.
inline bool have_tool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace talvor::test
