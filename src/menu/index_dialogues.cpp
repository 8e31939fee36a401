#include "menu/index_dialogues.h"

#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>

#include "files/file_stamp.h"
#include "files/safe_save.h"
#include "files/save_lock.h"
#include "files/textfile.h"
#include "indexfile/index_names.h"
#include "indexfile/index_save.h"
#include "menu/dialogue.h"
#include "process/termination.h"

namespace talvor {
namespace {

constexpr std::string_view list_request = "*";
constexpr std::size_t listed_name_width = 12;
constexpr std::size_t listed_size_width = 3;
constexpr std::string_view overwrite_question = "File bestaat al, overschrijven? ";
constexpr std::string_view not_overwritten_text = "File niet overschreven";
constexpr std::string_view written_text = "Index file geschreven";
constexpr std::string_view changed_question = "De index file is intussen veranderd, toch overschrijven? ";
constexpr std::string_view waiting_text = ": een ander programma schrijft erin";

void show_line(Console& console, std::string_view text) {
  console.show_text(text);
  console.line_end();
}

std::string right_aligned(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

// The load's echo: two lines per directory, and the replaced note.
class EchoDirectories final : public LoadSink {
 public:
  explicit EchoDirectories(Console& console) : console_(console) {}
  void directory(const DirectoryRecord& record, bool replaced) override {
    std::string line = "Directory: ";
    line += record.code.view();
    line += " totaal  ";  // " totaal " and one blank: two blanks before the size
    line += std::to_string(record.total_k);
    line += "K ";
    line += std::to_string(record.file_count);
    line += " files ";
    show_line(console_, line);
    show_line(console_, record.description.view());
    if (replaced) show_line(console_, replaced_text);
  }
  void companion_damaged(const std::string& line) override { companion_line = line; }

  std::string companion_line;  // shown after the load's own lines

 private:
  Console& console_;
};

// The path with links followed, "." and ".." resolved, so every name of a file finds its
// stamp; the path as it is when that cannot be told.
std::string real_path(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

// Notes the stamp of an index file just read or written.
void note_stamp(Session& session, const std::string& path, const FileStamp& stamp) {
  std::string key = real_path(path);
  for (auto& [noted_path, noted] : session.index_file_stamps) {
    if (noted_path == key) {
      noted = stamp;
      return;
    }
  }
  session.index_file_stamps.emplace_back(std::move(key), stamp);
}

// Notes the stamp of the file just read, as it was read (its descriptor, not its name).
void note_read(Session& session, const TextFile& file) {
  FileStamp stamp;
  if (file.stamp(stamp) == 0) note_stamp(session, file.path(), stamp);
}

// Whether the file at path is no longer the one this session last read or wrote there: another
// program wrote it meanwhile. False when the session never read or wrote it, or it is gone.
bool changed_since_noted(const Session& session, const std::string& path) {
  FileStamp now;
  if (stamp_of(path, now) != 0) return false;
  std::string key = real_path(path);
  for (const auto& [noted_path, noted] : session.index_file_stamps)
    if (noted_path == key) return noted != now;
  return false;
}

void not_overwritten(Console& console) {
  show_line(console, not_overwritten_text);
  press_return(console);
}

}  // namespace

std::string choose_index_file(Console& console) {
  console.clear();
  insert_index_disk(console);
  for (;;) {
    console.show_text(index_name_prompt);
    console.show_text(index_list_hint);
    std::string answer = console.read_line(file_name_length);
    if (answer != list_request) return normalise_index_name(answer);
    console.line_end();
    console.show_text(index_list_heading);
    console.line_end();
    list_index_files(console);
  }
}

void list_index_files(Console& console) {
  for (const IndexFileInfo& file : index_files_here()) {
    show_line(console, right_aligned(file.name, listed_name_width) + " " +
                           right_aligned(std::to_string(rounded_size_k(file.bytes)), listed_size_width) + "K");
  }
}

IndexReadResult read_index_file(Session& session, TextFile& file, bool empty_line_first, IndexMerge how) {
  IndexFileContents contents(session.store);
  IndexReadResult result = contents.read(file);
  if (result != IndexReadResult::read) return result;
  if (how == IndexMerge::replace) session.store.clear_index();  // the contents' records are not in the lists
  if (empty_line_first) session.console.line_end();
  EchoDirectories echo(session.console);
  contents.merge(echo);
  session.console.line_end();
  show_line(session.console, index_read_text);
  if (!echo.companion_line.empty()) show_line(session.console, echo.companion_line);
  return result;
}

void report_read_failure(Console& console, IndexReadResult result) {
  if (result == IndexReadResult::read_error) {
    report_no_access(console);
    return;
  }
  console.line_end();
  show_line(console, invalid_index_text);
}

void save_index_command(Session& session) {
  Console& console = session.console;
  std::string name = choose_index_file(console);
  if (name.empty()) {
    press_return(console);
    return;
  }

  TextFile probe;
  const bool exists = open_for_reading(probe, name) == 0;
  // The previous file is not erased first: the new index goes to a temporary file beside it
  // and replaces it only when all of it is on the disk, so a failed write loses nothing.
  const std::string target = probe.path();
  close_file(probe);
  if (exists && ask_yes_no(console, overwrite_question) == 'N') {
    not_overwritten(console);
    return;
  }

  // The lock the shell's writers take, held from the look at the file to the end of the save,
  // so neither writes over the other's change unseen. A signal to end while waiting, or while
  // writing, ends the program from here, leaving no temporary file behind.
  SaveLock lock;
  int error = lock.acquire(
      target,
      [&console, &name] {
        show_line(console, "Wacht op " + name + std::string(waiting_text));
        console.flush();
      },
      [] { return termination_signal() != 0; });
  if (error == 0 && exists && changed_since_noted(session, target) &&
      ask_yes_no(console, changed_question) == 'N') {
    not_overwritten(console);
    return;
  }
  if (error == 0) error = save_index_file(session.store, target, SaveMode::replace, [] { return termination_signal() != 0; });
  if (error != 0) {
    end_if_terminating();
    report_no_access(console);
    press_return(console);
    return;
  }
  FileStamp written;
  if (stamp_of(target, written) == 0) note_stamp(session, target, written);
  lock.release();
  show_line(console, written_text);
  session.store.mark_saved();
  press_return(console);
}

namespace {

// "S" and "L": the file dialogue, then the chosen file read whole and, only when it is a valid
// index file, merged into the store or put in its place. Returns whether it was.
bool read_chosen_index(Session& session, IndexMerge how) {
  Console& console = session.console;
  std::string name = choose_index_file(console);
  if (name.empty()) return false;

  TextFile file;
  bool loaded = false;
  if (open_for_reading(file, name) == 0) {
    IndexReadResult result = read_index_file(session, file, /*empty_line_first=*/true, how);
    loaded = result == IndexReadResult::read;
    if (loaded) {
      session.current_index_name = name;
      note_read(session, file);
    } else {
      report_read_failure(console, result);
    }
  } else {
    report_no_access(console);
  }
  close_file(file);
  press_return(console);
  return loaded;
}

}  // namespace

void merge_index_command(Session& session) { (void)read_chosen_index(session, IndexMerge::add); }

void load_index_command(Session& session) {
  // A cancel, a file that cannot be read and a file that is no index leave everything as it
  // was, saved flag included: one wrong key must not cost the catalogue.
  if (read_chosen_index(session, IndexMerge::replace)) session.store.mark_saved();
}

void load_from_command_line(Session& session) {
  if (session.first_argument.empty()) return;
  std::string name = normalise_index_name(session.first_argument);

  TextFile file;
  if (open_for_reading(file, name) == 0) {
    IndexReadResult result = read_index_file(session, file, /*empty_line_first=*/false);
    if (result == IndexReadResult::read) {
      session.current_index_name = name;
      session.store.mark_saved();
      note_read(session, file);
    } else {
      report_read_failure(session.console, result);
    }
  } else {
    report_no_access(session.console);
  }
  close_file(file);
  press_return(session.console);
}

}  // namespace talvor
