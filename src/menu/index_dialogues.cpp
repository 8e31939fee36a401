#include "menu/index_dialogues.h"

#include <string>
#include <string_view>

#include "files/safe_save.h"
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
  if (open_for_reading(probe, name) == 0) {
    if (ask_yes_no(console, overwrite_question) == 'N') {
      show_line(console, not_overwritten_text);
      close_file(probe);
      press_return(console);
      return;
    }
  }
  // The previous file is not erased first: the new index goes to a temporary file beside it
  // and replaces it only when all of it is on the disk, so a failed write loses nothing.
  std::string target = probe.path();
  close_file(probe);

  // A signal to end the program stops the writing; the program then ends from here, leaving
  // no temporary file behind.
  if (save_index_file(session.store, target, SaveMode::replace, [] { return termination_signal() != 0; }) != 0) {
    end_if_terminating();
    report_no_access(console);
    press_return(console);
    return;
  }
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
