// The program entry: with an option it is the command line (no terminal, no screen);
// otherwise it sets up the terminal and the console, creates the store, runs the start-up load
// and the main loop.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/command_line.h"
#include "app/menu.h"
#include "app/rescue.h"
#include "app/shell_commands.h"
#include "app/shell_output.h"
#include "console/codepage.h"
#include "console/displays.h"
#include "console/fatal.h"
#include "console/keyboard.h"
#include "console/terminal.h"
#include "console/termination.h"
#include "indexfile/index_commands.h"
#include "store/session.h"

using namespace talvor;

namespace {
constexpr std::size_t argument_length = 20;
}  // namespace

int main(int argc, char** argv) {
  // Without an option (also after "--") the first word names the index file, as it always did.
  ParsedCommandLine command_line = parse_command_line(argc, argv);
  if (!command_line.ok) {
    report_error(command_line.error);
    return exit_error;
  }
  if (command_line.request.any_option) return run_command_line(command_line.request);
  const std::vector<std::string>& operands = command_line.request.operands;

  TerminalSession terminal;
  if (terminal.output_is_terminal() &&
      (terminal.columns() < minimum_columns || terminal.rows() < minimum_rows)) {
    TerminalSession::restore();
    std::fprintf(stderr, "%s\n", window_too_small_text(terminal.columns(), terminal.rows()).c_str());
    return 2;
  }

  const CodePage& code_page = active_code_page();
  int start_column = 1;
  int start_row = 1;
  std::string typed_ahead;
  bool know_cursor = terminal.query_cursor(start_column, start_row, typed_ahead);
  if (know_cursor && start_row > screen_rows && terminal.rows() > screen_rows) {
    // Make room so the cursor stands within the top 25 rows, where the screen lives.
    std::string scroll = "\x1b[" + std::to_string(terminal.rows()) + ";1H" +
                         std::string(static_cast<std::size_t>(start_row - screen_rows), '\n');
    if (::write(STDOUT_FILENO, scroll.data(), scroll.size()) < 0) return 1;
    start_row = screen_rows;
  }

  Keyboard keyboard(STDIN_FILENO, std::move(typed_ahead), code_page, terminal.input_is_terminal());
  std::unique_ptr<Display> display;
  if (terminal.output_is_terminal()) {
    display = std::make_unique<TerminalDisplay>(STDOUT_FILENO, code_page, terminal.rows(), terminal.columns(),
                                                &TerminalSession::window_resized);
    TerminalSession::set_leaving_sequence(TerminalDisplay::leaving_sequence() + "\r\n");
  } else {
    display = std::make_unique<StreamDisplay>(STDOUT_FILENO, code_page);
  }
  Console console(keyboard, display.get());
  if (know_cursor) console.screen().move_to(start_column, start_row);

  // Set before the handlers below can run; the store lives until main returns.
  std::unique_ptr<Session> session;
  auto rescue = [&session] {
    if (session) rescue_unsaved_index(session->store);
  };

  set_runtime_error_handler([&console, &rescue](int code) {
    static bool reporting = false;
    if (!reporting) {
      reporting = true;
      if (!console.screen().at_row_start()) console.line_end();
      console.show_text("Runtime error " + std::to_string(code));
      console.line_end();
      console.flush();
    } else {
      std::fprintf(stderr, "Runtime error %d\n", code);
    }
    TerminalSession::restore();
    // The screen or the keyboard is gone: the user cannot save any more.
    if (code == runtime_error_screen || code == runtime_error_keyboard) rescue();
    std::_Exit(code & 0xFF ? code & 0xFF : 1);
  });

  // A window that changes size while a key is awaited is drawn again at once.
  set_wait_hook([&console] {
    if (TerminalSession::window_change_pending()) console.flush();
  });

  // A signal to end the program is acted on at the next key read, scan entry, listing line or
  // save block: the terminal is put back, unsaved changes go to a rescue file, then the signal
  // ends the program.
  set_termination_handler([&rescue](int) {
    TerminalSession::restore();
    rescue();
  });

  session = std::make_unique<Session>(console);
  if (!operands.empty()) session->first_argument = operands.front().substr(0, argument_length);
  load_from_command_line(*session);
  main_loop(*session);
  // Plain output ends its last line; a terminal gets its line end when it is restored.
  if (!terminal.output_is_terminal() && !console.screen().at_row_start()) console.line_end();
  console.flush();
  return 0;
}
