#include "indexfile/index_commands.h"

#include <string>
#include <string_view>

#include "console/dialogue.h"
#include "console/textfile.h"
#include "indexfile/index_format.h"
#include "indexfile/index_loader.h"
#include "indexfile/index_selection.h"
#include "indexfile/replacement_file.h"

namespace talvor {
namespace {

constexpr std::string_view overwrite_question = "File bestaat al, overschrijven? ";
constexpr std::string_view not_overwritten_text = "File niet overschreven";
constexpr std::string_view written_text = "Index file geschreven";

void show_line(Console& console, std::string_view text) {
  console.show_text(text);
  console.line_end();
}

}  // namespace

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

  ReplacementFile out;
  bool written = out.create(target) == 0 && !write_index(session.store, out) && out.commit() == 0;
  if (!written) {
    out.abandon();
    report_no_access(console);
    press_return(console);
    return;
  }
  show_line(console, written_text);
  session.store.saved = true;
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
  if (read_chosen_index(session, IndexMerge::replace)) session.store.saved = true;
}

void load_from_command_line(Session& session) {
  if (session.first_argument.empty()) return;
  std::string name = normalise_index_name(session.first_argument);

  TextFile file;
  if (open_for_reading(file, name) == 0) {
    IndexReadResult result = read_index_file(session, file, /*empty_line_first=*/false);
    if (result == IndexReadResult::read) {
      session.current_index_name = name;
      session.store.saved = true;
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
