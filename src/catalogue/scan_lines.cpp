/*
 * Turns the scanner's callbacks into the text of a scan: folder() and file() are called during the
 * walk and finish() once after it, all writing through the LineOutput given at construction.
 * column_ counts the entries already on the current line (0 to 3), and it is how folder() and
 * file() know whether a line is still open.
 */
#include "catalogue/scan_lines.h"

#include "text/numbers.h"

namespace talvor {
namespace {

constexpr std::string_view directory_marker = ".<dir>";
constexpr std::string_view entry_separator = " : ";
constexpr std::string_view files_text = " files ";
constexpr std::string_view total_text = " totaal ";
constexpr std::string_view unreadable_text = " directories niet te lezen";
constexpr std::string_view damaged_archives_text = " archieven beschadigd";
constexpr std::string_view locked_archives_text = " archieven met wachtwoord niet te lezen";
constexpr std::string_view damaged_text = "Disk image beschadigd: alleen het leesbare deel is gelezen";
constexpr std::string_view not_a_disk_text = "Geen disk image: geen FAT of ISO 9660 bestandssysteem gevonden";
constexpr int entries_per_line = 4;
constexpr int size_width = 3;

}  // namespace

// Exactly one empty line comes before the header either way. At column 0 the last line was already
// ended, so the first line end is the empty line; with entries on the line, the first ends that
// line and the second gives the empty one.
void ScanLines::folder(std::string_view name) {
  out_.line_end();
  if (column_ > 0) {
    out_.line_end();
    column_ = 0;
  }
  out_.text(name);
  out_.text(directory_marker);
  out_.line_end();
  out_.line_end();
}

// Entries after the first on a line are preceded by " : ". The fourth entry ends the line and sets
// column_ back to 0, so the next entry starts a fresh line.
void ScanLines::file(const FileEntry& entry) {
  std::string shown;
  if (column_ > 0) shown += entry_separator;
  shown += entry.name();
  shown += '.';
  shown += entry.ext();
  shown += ' ';
  append_right_aligned(shown, entry.size_k, size_width);
  shown += 'K';
  out_.text(shown);
  if (++column_ == entries_per_line) {
    out_.line_end();
    column_ = 0;
  }
}

void ScanLines::finish(const DirectoryRecord& record, const ReadProblems& problems) {
  out_.line_end();
  out_.line_end();
  out_.text(scan_totals_line(record.file_count, record.total_k));
  out_.line_end();
  // What could not be read, so a catalogue that lacks files never looks complete.
  for (const std::string& line : scan_problem_lines(problems)) {
    out_.text(line);
    out_.line_end();
  }
}

std::string scan_totals_line(std::int64_t file_count, std::int64_t total_k) {
  std::string line = std::to_string(file_count);
  line += files_text;
  line += total_text;
  append_right_aligned(line, total_k, size_width);
  line += 'K';
  return line;
}

// Each counted problem puts its count in front of its text (e.g. "2" followed by unreadable_text).
// damaged and not_a_disk are flags and carry no count.
std::vector<std::string> scan_problem_lines(const ReadProblems& problems) {
  std::vector<std::string> lines;
  if (problems.unreadable_folders > 0) lines.push_back(std::to_string(problems.unreadable_folders) + std::string(unreadable_text));
  if (problems.damaged) lines.emplace_back(damaged_text);
  if (problems.not_a_disk) lines.emplace_back(not_a_disk_text);
  if (problems.damaged_archives > 0) lines.push_back(std::to_string(problems.damaged_archives) + std::string(damaged_archives_text));
  if (problems.locked_archives > 0) lines.push_back(std::to_string(problems.locked_archives) + std::string(locked_archives_text));
  return lines;
}

}  // namespace talvor
