#pragma once
// Shared pieces of the index file tests: a scratch folder to work in, file bytes in and out,
// the worked example, and a readable picture of a store's contents.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "indexfile/index_loader.h"
#include "store/index_store.h"
#include "support/store_builders.h"

namespace talvor::test {

// The index file of two directories and three files, byte for byte as it must be written.
inline const std::string worked_example_bytes =
    "T A L V O R V2.1\r\n"
    "2\r\n"
    "A01 57 2 Tekstverwerking\r\n"
    "B2  3 1 Backup januari\r\n"
    "BRIEF   TXTA01 5 110 18\r\n"
    "EDIT    EXEA01 52 98 17\r\n"
    "NOTES   DOCB2  3 52 18\r\n";

// The echo reading it gives on the menu's screen.
inline const std::vector<std::string> worked_example_echo = {
    "Directory: A01 totaal  57K 2 files", "Tekstverwerking", "Directory: B2  totaal  3K 1 files",
    "Backup januari", "", "Index file gelezen"};
// The directories a load of it reports, as DirectoryReports records them.
inline const std::vector<std::string> worked_example_reports = {"A01|57|2|Tekstverwerking", "B2 |3|1|Backup januari"};

// The directories a load reports, one line each: "code|total|count|description", and " replaced"
// after a directory that replaced one of the same code.
class DirectoryReports final : public LoadSink {
 public:
  void directory(const DirectoryRecord& d, bool replaced) override {
    lines.push_back(std::string(d.code.view()) + "|" + std::to_string(d.total_k) + "|" + std::to_string(d.file_count) +
                    "|" + std::string(d.description.view()) + (replaced ? " replaced" : ""));
  }
  std::vector<std::string> lines;
};

// Puts the worked example into a store, with its counters, as the add command would have.
inline void fill_worked_example(IndexStore& store) {
  (void)store.insert_directory(make_directory(store, "A01", "Tekstverwerking", 57, 2));
  (void)store.insert_directory(make_directory(store, "B2 ", "Backup januari", 3, 1));
  store.insert_entry(make_entry(store, "EDIT", "EXE", "A01", 52, 98, 17));
  store.insert_entry(make_entry(store, "BRIEF", "TXT", "A01", 5, 110, 18));
  store.insert_entry(make_entry(store, "NOTES", "DOC", "B2 ", 3, 52, 18));
  store.count_loaded(2, 3);
}

// Every record of the store as one line: "dir <code>|<total>|<count>|<description>" in list
// order, then "<14 key characters>|<size>|<low>|<high>"; then the two counters.
inline std::vector<std::string> store_picture(const IndexStore& store) {
  std::vector<std::string> lines;
  for (const DirectoryRecord* d = store.first_directory(); !store.is_directory_tail(d); d = d->next) {
    lines.push_back("dir " + std::string(d->code.view()) + "|" + std::to_string(d->total_k) + "|" +
                    std::to_string(d->file_count) + "|" + std::string(d->description.view()));
  }
  for (const FileEntry* e = store.first_entry(); !store.is_entry_tail(e); e = e->next) {
    lines.push_back(std::string(e->key.data(), key_width) + "|" + std::to_string(e->size_k) + "|" +
                    std::to_string(e->date[0]) + "|" + std::to_string(e->date[1]));
  }
  lines.push_back("counts " + std::to_string(store.directory_count()) + " " + std::to_string(store.entry_count()));
  return lines;
}

inline void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fresh folder that is the working folder while the object lives; removed afterwards.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "talvor-index-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~ScratchFolder() {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  // The names in the folder, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> result;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
      result.push_back(entry.path().filename().string());
    std::sort(result.begin(), result.end());
    return result;
  }

 private:
  std::string path_;
  std::filesystem::path previous_;
};

}  // namespace talvor::test
