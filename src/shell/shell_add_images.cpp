// --add-images: every disk image under a folder catalogued as a disk of its own, in one
// command and one save. The engine finds the images and scans them on every core
// (catalogue/image_folder.h, catalogue/image_batch.h); this door checks the request, names
// the disks, draws the progress bar and prints the lines.

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "catalogue/directories.h"
#include "catalogue/image_batch.h"
#include "catalogue/image_folder.h"
#include "listing/entry_location.h"
#include "process/termination.h"
#include "shell/shell_commands.h"
#include "shell/shell_support.h"

namespace talvor {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view default_first_code = "A00";
constexpr std::string_view jobs_variable = "TALVOR_JOBS";
constexpr unsigned most_jobs = 256;
constexpr std::size_t bar_width = 20;
constexpr std::size_t default_columns = 80;
constexpr auto redraw_interval = std::chrono::milliseconds(100);

// The threads to read images on: TALVOR_JOBS when it is a number from 1 to 256, else one per
// core.
unsigned job_count() {
  if (const char* setting = std::getenv(jobs_variable.data())) {
    char* end = nullptr;
    const long jobs = std::strtol(setting, &end, 10);
    if (end != setting && *end == '\0' && jobs >= 1 && jobs <= static_cast<long>(most_jobs)) {
      return static_cast<unsigned>(jobs);
    }
  }
  return std::max(std::thread::hardware_concurrency(), 1U);
}

// The last part of a relative path: "b.zip" of "sets/b.zip".
std::string_view last_part(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A host file name as code-page bytes, as a typed word is taken; a name that is no valid UTF-8
// while UTF-8 is in force keeps its bytes.
std::string code_page_name(const ShellText& text, std::string_view name) {
  std::string bytes;
  if (!text.input(name, bytes)) bytes.assign(name);
  return bytes;
}

// What a scan could not read, for the end of an image's line; empty when it read everything.
std::string problem_text(const ReadProblems& problems) {
  std::string text;
  if (problems.damaged) text = "beschadigd";
  if (problems.unreadable_folders > 0) {
    if (!text.empty()) text += ", ";
    text += std::to_string(problems.unreadable_folders) + " directories niet te lezen";
  }
  if (problems.damaged_archives > 0) {
    if (!text.empty()) text += ", ";
    text += std::to_string(problems.damaged_archives) + " archieven beschadigd";
  }
  if (problems.locked_archives > 0) {
    if (!text.empty()) text += ", ";
    text += std::to_string(problems.locked_archives) + " archieven met wachtwoord niet te lezen";
  }
  return text;
}

// The one-line progress bar on standard error, for a terminal: images done of all, the image
// being read and the time left; redrawn at most ten times a second, cleared at the end.
class ProgressBar {
 public:
  // utf8: the terminal's locale is UTF-8 (names are shown as such), else single bytes.
  ProgressBar(const std::vector<std::string>& names, bool utf8)
      : names_(names), shown_(::isatty(STDERR_FILENO) == 1), utf8_(utf8) {}
  ~ProgressBar() { clear(); }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void draw(std::size_t done, std::size_t total) {
    if (!shown_ || total == 0) return;
    const std::lock_guard<std::mutex> guard(lock_);
    if (ended_) return;
    const Clock::time_point now = Clock::now();
    if (drawn_ && done == last_done_ && now - last_draw_ < redraw_interval) return;
    last_draw_ = now;
    last_done_ = done;
    std::string line = "\r[";
    const std::size_t filled = done * bar_width / total;
    line.append(filled, '#');
    line.append(bar_width - filled, '.');
    line += "] " + std::to_string(done) + "/" + std::to_string(total);
    if (done > 0 && done < total) {
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>((now - start_) * (total - done) / done).count();
      line += "  nog " + std::to_string(seconds / 60) + ":" + (seconds % 60 < 10 ? "0" : "") + std::to_string(seconds % 60);
    }
    if (done < total) {  // the name with no control character (C0 or C1) to reach the terminal
      line += "  ";
      if (utf8_) {
        append_shown_utf8(line, names_[done]);
      } else {
        append_shown_raw(line, names_[done], /*c1_too=*/true);
      }
    }
    std::size_t columns = default_columns;
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) columns = size.ws_col;
    // One column less than the width, so the terminal never wraps; a cut never splits a UTF-8
    // character.
    std::size_t cut = std::min(line.size(), columns);
    while (cut < line.size() && cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    line.resize(cut);
    line += "\x1b[K";
    write_error(line);
    drawn_ = true;
  }

  void clear() {
    const std::lock_guard<std::mutex> guard(lock_);
    take_off();
  }
  // Cleared for good, also from a scanning thread that ends the program on a signal: the
  // batch's own thread draws no more.
  void end() {
    const std::lock_guard<std::mutex> guard(lock_);
    take_off();
    ended_ = true;
  }

 private:
  // Under lock_.
  void take_off() {
    if (drawn_) write_error("\r\x1b[K");
    drawn_ = false;
  }
  static void write_error(const std::string& bytes) {
    (void)std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    (void)std::fflush(stderr);
  }

  const std::vector<std::string>& names_;
  const bool shown_;
  const bool utf8_;
  std::mutex lock_;  // drawing and clearing, which a scanning thread may do as the program ends
  bool drawn_ = false;
  bool ended_ = false;
  std::size_t last_done_ = 0;
  const Clock::time_point start_ = Clock::now();
  Clock::time_point last_draw_;
};

// Takes the scanned images into the store in path order, with their codes and descriptions,
// and keeps a line for each.
class AddedImages final : public ImageBatchSink {
 public:
  AddedImages(IndexStore& store, const ShellText& text, const std::vector<std::string>& names,
              const std::vector<std::string>& codes, ProgressBar& bar)
      : store_(store), text_(text), names_(names), codes_(codes), bar_(bar) {}

  void scanned(std::size_t index, ScannedImage& image) override {
    const std::string description = code_page_name(text_, last_part(names_[index]));
    const DirectoryRecord* record = move_scanned_image(store_, image, codes_[index], description);
    std::string line = codes_[index] + "  " + code_page_name(text_, names_[index]) + "  " +
                       std::to_string(record->file_count) + " files  " + std::to_string(record->total_k) + "K";
    const std::string problem = problem_text(image.problems);
    if (!problem.empty()) line += "  " + problem;
    // An image is damaged by its own faults; a damaged archive on it is counted apart.
    if (image.problems.damaged || image.problems.unreadable_folders > 0) ++damaged;
    damaged_archives += image.problems.damaged_archives;
    lines.push_back(std::move(line));
  }
  void progress(std::size_t done, std::size_t total) override { bar_.draw(done, total); }
  bool stop_requested() override { return termination_signal() != 0; }

  std::vector<std::string> lines;
  std::size_t damaged = 0;
  std::int64_t damaged_archives = 0;

 private:
  IndexStore& store_;
  const ShellText& text_;
  const std::vector<std::string>& names_;
  const std::vector<std::string>& codes_;
  ProgressBar& bar_;
};

void report_summary(std::size_t added, std::size_t skipped, std::size_t damaged, std::int64_t damaged_archives = 0) {
  std::string summary = std::to_string(added) + " disk images toegevoegd, " + std::to_string(skipped) +
                        " files zonder disk image overgeslagen, " + std::to_string(damaged) + " beschadigd";
  if (damaged_archives > 0) summary += ", " + std::to_string(damaged_archives) + " archieven beschadigd";
  report_error(summary);
}

}  // namespace

std::string add_images_problem(const ShellRequest& request) {
  if (!request.add_images) return "--first-code hoort bij --add-images";
  if (request.code_pattern) return "--code hoort bij --find, --name, --path, --list of --duplicates";
  if (request.index_names.size() != 1) return "--add-images heeft precies 1 index file nodig (-i FILE)";
  if (request.operands.size() != 1) return "--add-images heeft precies 1 FOLDER nodig: de folder met de disk images";
  return {};
}

int add_images_from_shell(const ShellRequest& request, const ShellText& text, ShellOutput& out) {
  std::string first(default_first_code);
  if (request.first_code) {
    std::string bytes;
    if (!shell_word(text, *request.first_code, "CODE", bytes)) return exit_error;
    first = normalise_directory_code(bytes);
    if (bytes.size() != code_width || !is_batch_code(first)) {
      report_error("ongeldige code bij --first-code (3 tekens uit 0-9 en A-Z)", *request.first_code);
      return exit_error;
    }
  }
  const std::string name = shell_index_name(request.index_names.front());
  const std::string& folder = request.operands.front();

  // The writers' lock, held from this load to the save below, so no other writer changes the
  // index file in between; a damaged index file is not written.
  SaveLock lock;
  if (!hold_for_writing(name, /*absent_allowed=*/true, lock)) return exit_error;
  auto store = std::make_unique<IndexStore>();  // on the heap for its size
  if (load_index_into(*store, name, /*absent_allowed=*/true, LoadFor::writing) == LoadOutcome::failed) return exit_error;

  FolderFiles listed = list_folder_files(folder);
  if (listed.error != 0) {
    report_error(listed.error == ENOTDIR ? "Geen folder" : "Folder niet te lezen", folder);
    return exit_error;
  }
  for (const std::string& rel : listed.unreadable_folders) report_error("Folder niet te lezen", folder + "/" + rel);

  const unsigned jobs = job_count();
  std::vector<FileKind> kinds = classify_files(folder, listed.files, jobs);
  leave_out_claimed_images(folder, listed.files, kinds);
  std::vector<std::string> names;  // relative, in path order
  std::vector<std::string> paths;
  std::size_t skipped = 0;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const std::string path = folder + "/" + listed.files[i];
    switch (kinds[i]) {
      case FileKind::image:
        names.push_back(listed.files[i]);
        paths.push_back(path);
        continue;
      case FileKind::unreadable: report_error(no_access_text, path); break;
      case FileKind::unnamable: report_error("Naam met \\ niet als disk image te lezen", path); break;
      case FileKind::not_an_image: break;
      case FileKind::claimed: continue;  // read through its CUE sheet
    }
    ++skipped;
  }
  if (paths.empty()) {
    report_summary(0, skipped, 0);
    return exit_nothing;
  }
  std::optional<std::vector<std::string>> codes = batch_codes(first, paths.size(), *store);
  if (!codes) {
    report_error("niet genoeg vrije codes vanaf " + trimmed_code(first) + " voor " + std::to_string(paths.size()) +
                 " disk images");
    return exit_error;
  }

  ProgressBar bar(names, locale_is_utf8());
  // A signal that ends the program wherever it is noticed (also by a thread scanning an image)
  // first takes the bar off the terminal.
  struct ClearedOnSignal {
    explicit ClearedOnSignal(ProgressBar& bar) {
      set_termination_handler([&bar](int) { bar.end(); });
    }
    ~ClearedOnSignal() { set_termination_handler(nullptr); }
    ClearedOnSignal(const ClearedOnSignal&) = delete;
    ClearedOnSignal& operator=(const ClearedOnSignal&) = delete;
  } cleared_on_signal(bar);
  AddedImages added(*store, text, names, *codes, bar);
  const BatchEnd end = scan_images(paths, jobs, added, ScanOptions{request.archives});
  bar.clear();
  if (end == BatchEnd::stopped) {
    end_if_terminating();  // ends the program by its signal: nothing was written
    return exit_error;
  }
  if (!save_store(*store, name)) return exit_error;
  for (const std::string& line : added.lines) out.line(line);
  (void)out.flush();  // the lines before the summary; a failure is kept for the caller's flush
  report_summary(added.lines.size(), skipped, added.damaged, added.damaged_archives);
  return exit_found;
}

}  // namespace talvor
