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
#include "app/shell_commands.h"
#include "app/shell_output.h"
#include "console/codepage.h"
#include "console/displays.h"
#include "console/fatal.h"
#include "console/keyboard.h"
#include "console/terminal.h"
#include "indexfile/index_commands.h"
#include "store/session.h"

using namespace talvor;

namespace {
constexpr int minimum_columns = 80;
constexpr int minimum_rows = 24;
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
    std::fprintf(stderr, "talvor: het venster is %dx%d; talvor heeft minstens %dx%d nodig (kolommen x regels).\n",
                 terminal.columns(), terminal.rows(), minimum_columns, minimum_rows);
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
    display = std::make_unique<TerminalDisplay>(STDOUT_FILENO, code_page, terminal.rows(),
                                                &TerminalSession::resized_rows);
    TerminalSession::set_leaving_sequence(TerminalDisplay::leaving_sequence() + "\r\n");
  } else {
    display = std::make_unique<StreamDisplay>(STDOUT_FILENO, code_page);
  }
  Console console(keyboard, display.get());
  if (know_cursor) console.screen().move_to(start_column, start_row);

  set_runtime_error_handler([&console](int code) {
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
    std::_Exit(code & 0xFF ? code & 0xFF : 1);
  });

  auto session = std::make_unique<Session>(console);
  if (!operands.empty()) session->first_argument = operands.front().substr(0, argument_length);
  load_from_command_line(*session);
  main_loop(*session);
  // Plain output ends its last line; a terminal gets its line end when it is restored.
  if (!terminal.output_is_terminal() && !console.screen().at_row_start()) console.line_end();
  console.flush();
  return 0;
}
