// --add and --remove: the changes of "V" and "W" to a named index file, saved with the safe
// save of "B".

#include <memory>

#include "catalogue/directories.h"
#include "catalogue/scan_chain.h"
#include "catalogue/scan_lines.h"
#include "catalogue/scanner.h"
#include "files/file_stamp.h"
#include "files/textfile.h"
#include "indexfile/companion_format.h"
#include "indexfile/index_save.h"
#include "process/termination.h"
#include "shell/shell_commands.h"
#include "shell/shell_support.h"

namespace talvor {
namespace {

constexpr std::string_view present_text = "Reeds aanwezige directory";
constexpr std::string_view unreadable_disk_text = "Disk niet te lezen";

// The scan's lines, kept whole.
class CollectedLines final : public LineOutput {
 public:
  explicit CollectedLines(std::vector<std::string>& lines) : lines_(lines) {}
  void text(std::string_view bytes) override { current_.append(bytes); }
  void line_end() override {
    lines_.push_back(std::move(current_));
    current_.clear();
  }

 private:
  std::vector<std::string>& lines_;
  std::string current_;
};

}  // namespace

bool hold_for_writing(const std::string& name, bool absent_allowed, SaveLock& lock) {
  // A file that must be there and is not gets no lock file either: the user mistyped a name.
  FileStamp present;
  if (!absent_allowed && stamp_of(host_path(name), present) != 0) {
    report_error(no_access_text, name);
    return false;
  }
  int error = lock.acquire(
      host_path(name), [&name] { report_error("wacht op " + name, "een ander programma schrijft erin"); },
      [] { return termination_signal() != 0; });
  if (error == 0) return true;
  end_if_terminating();  // a signal to end while waiting: nothing was read or written yet
  report_error(no_access_text, name);
  return false;
}

bool save_store(const IndexStore& store, const std::string& name) {
  // As "B" does: a signal to end stops the writing, and the program ends here without leaving
  // a temporary file behind.
  SavedFile failed = SavedFile::index;
  if (save_index_file(store, host_path(name), SaveMode::replace, [] { return termination_signal() != 0; }, &failed) ==
      0) {
    return true;
  }
  end_if_terminating();
  report_error(no_access_text, failed == SavedFile::companion ? companion_path_of_file(name) : name);
  return false;
}

ScannedDisk scan_new_directory(IndexStore& store, const std::string& path, const std::string& code, ScanChain& chain,
                               std::vector<std::string>* lines, const ScanOptions& options) {
  DirectoryRecord* record = store.new_directory();
  record->code = code;
  ScannedDisk scanned;
  if (lines != nullptr) {
    CollectedLines collected(*lines);
    ScanLines shown(collected);
    scanned.problems = scan_path(path, *record, chain, shown, options);
    shown.finish(*record, scanned.problems);
  } else {
    ScanSink quiet;
    scanned.problems = scan_path(path, *record, chain, quiet, options);
  }
  // A damaged disk is catalogued with what could be read of it, be that nothing.
  if (scanned.problems.not_a_disk || (scanned.problems.no_start && !scanned.problems.damaged)) {
    chain.release();
    store.release_directory(record);
    if (scanned.problems.not_a_disk) {
      // A file that holds no disk is told as the menu's scan tells it.
      ReadProblems no_disk;
      no_disk.not_a_disk = true;
      report_error(scan_problem_lines(no_disk).front(), path);
    } else {
      report_error(unreadable_disk_text, path);
    }
    return scanned;
  }
  scanned.record = record;
  return scanned;
}

int add_directory_from_shell(const ShellRequest& request, const ShellText& text, ShellOutput& out) {
  std::string code;
  if (!directory_code(*request.add_code, text, code)) return exit_error;
  std::string description;
  if (request.description && !description_bytes(*request.description, text, description)) return exit_error;
  std::string name = shell_index_name(request.index_names.front());
  const std::string& path = request.operands.front();

  SaveLock lock;
  if (!hold_for_writing(name, /*absent_allowed=*/true, lock)) return exit_error;
  auto store = std::make_unique<IndexStore>();  // on the heap for its size
  if (load_index_into(*store, name, /*absent_allowed=*/true, LoadFor::writing) == LoadOutcome::failed) return exit_error;

  const DirectoryRecord* present = store->find_directory(code);
  if (present != nullptr && !request.replace) {
    report_error(present_text, trimmed_code(code) + " (--replace vervangt hem)");
    return exit_error;
  }

  ScanChain chain(*store);
  std::vector<std::string> lines;
  ScannedDisk scanned =
      scan_new_directory(*store, path, code, chain, request.verbose ? &lines : nullptr, ScanOptions{request.archives});
  if (scanned.record == nullptr) return exit_error;
  DirectoryRecord* record = scanned.record;

  // A replaced directory leaves its description, unless a new one is given.
  if (request.description) {
    record->description = description;
  } else if (present != nullptr) {
    record->description = present->description;
  }
  put_scanned_directory(*store, record, chain);

  if (!save_store(*store, name)) return exit_error;

  // With --verbose the scan's lines; the totals line and a line per kind of problem close them,
  // and are all that is shown without it.
  if (!request.verbose) {
    lines.push_back(scan_totals_line(record->file_count, record->total_k));
    for (std::string& line : scan_problem_lines(scanned.problems)) lines.push_back(std::move(line));
  }
  for (const std::string& line : lines) out.line(line);
  return exit_found;
}

int remove_directory_from_shell(const ShellRequest& request, const ShellText& text) {
  std::string code;
  if (!directory_code(*request.remove_code, text, code)) return exit_error;
  std::string name = shell_index_name(request.index_names.front());

  SaveLock lock;
  if (!hold_for_writing(name, /*absent_allowed=*/false, lock)) return exit_error;
  auto store = std::make_unique<IndexStore>();
  if (load_index_into(*store, name, /*absent_allowed=*/false, LoadFor::writing) != LoadOutcome::loaded) return exit_error;
  if (!store->remove_directory(code)) {
    report_error(absent_directory_text, trimmed_code(code));
    return exit_error;
  }
  return save_store(*store, name) ? exit_found : exit_error;
}

}  // namespace talvor
