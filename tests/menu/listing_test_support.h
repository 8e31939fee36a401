#pragma once
// Helpers for the listing and help tests: a listing output that keeps its lines, and a
// temporary folder that is the current folder while it lives.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "menu/pager.h"

namespace talvor::test {

// Keeps every line written, as a screen or as a print destination.
class CapturedOutput final : public ListingOutput {
 public:
  explicit CapturedOutput(bool printing) : printing_(printing) {}
  void write(std::string_view text) override { current_.append(text); }
  void end_line() override {
    lines.push_back(current_);
    current_.clear();
  }
  bool printing() const override { return printing_; }
  bool failed() const override { return false; }

  std::vector<std::string> lines;

 private:
  bool printing_;
  std::string current_;
};

// One specification listed through the pager, from its start values, as "F" and "D" list it.
inline std::int64_t paged(Pager& pager, ListSpecification list, const IndexStore& store, const FilePattern& pattern) {
  pager.start();
  PagedListing lines(pager);
  return list(store, pattern, lines);
}

// The five lines of a page header.
inline std::vector<std::string> page_header(const std::string& number) {
  std::string title = "Directory Index" + std::string(52, ' ') + "Pagina " + number;
  return {"\f", "", title, "", ""};
}

class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/talvor-listing-XXXXXX";
    path_ = ::mkdtemp(pattern);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~TempFolder() {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

}  // namespace talvor::test
