#include "menu/listing_dialogues.h"

#include "files/textfile.h"
#include "listing/directory_listing.h"
#include "listing/file_search.h"
#include "menu/dialogue.h"
#include "menu/pager.h"

namespace talvor {
namespace {
constexpr std::string_view print_file_prompt = "Print file? ";
}  // namespace

void search_files_command(Session& session) {
  session.console.clear();
  ScreenOutput screen(session.console);
  run_listing(session, screen, list_matching_files);
}

void search_directories_command(Session& session) {
  session.console.clear();
  ScreenOutput screen(session.console);
  run_listing(session, screen, list_directories);
}

void print_command(Session& session, char menu_key) {
  Console& console = session.console;
  console.clear();
  console.line_end();
  console.show_text(print_file_prompt);
  std::string name = console.read_line(file_name_length);
  if (!name.empty()) {
    TextFile print_file;
    if (create_for_writing(print_file, name) == 0) {
      PrintOutput printer(print_file);
      if (menu_key == 'P') {
        run_listing(session, printer, list_directories);
      } else {
        run_listing(session, printer, list_matching_files);
      }
      // A full disk must not end the program and lose the unsaved catalogue: the failure is
      // reported like a file that cannot be opened, and the command returns to the menu.
      int close_error = close_file(print_file);
      if (printer.failed() || close_error != 0) report_no_access(console);
    } else {
      console.show_text(no_access_text);
      console.line_end();
    }
    close_file(print_file);
  }
  press_return(console);
}

}  // namespace talvor
