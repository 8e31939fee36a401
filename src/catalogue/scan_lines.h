#pragma once
// The lines a scan shows, the same on the menu's live screen and in the shell's -v output: the
// files four to a line ("COMMAND .COM  25K : ..."), a header and an empty line for every
// subfolder, and after the walk an empty line, the totals line and one line per kind of
// problem. The text goes to a LineOutput the door supplies.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/scanner.h"

namespace talvor {

// Where lines go: text without line ends, and the line ends.
class LineOutput {
 public:
  virtual ~LineOutput() = default;
  virtual void text(std::string_view bytes) = 0;
  virtual void line_end() = 0;
};

class ScanLines final : public ScanSink {
 public:
  explicit ScanLines(LineOutput& out) : out_(out) {}
  void folder(std::string_view name) override;
  void file(const FileEntry& entry) override;
  // The end of the scan: the current line ended, an empty line, the totals line and the
  // problem lines.
  void finish(const DirectoryRecord& record, const ReadProblems& problems);

 private:
  LineOutput& out_;
  int column_ = 0;
};

// "4 files  totaal  39K": the totals line of a scan.
std::string scan_totals_line(std::int64_t file_count, std::int64_t total_k);
// One line per kind of problem the walk met, in a fixed order; none when it read everything.
std::vector<std::string> scan_problem_lines(const ReadProblems& problems);

}  // namespace talvor
