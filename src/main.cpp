// The program entry: chooses the door. With an option it is the shell door (no terminal, no
// screen); otherwise the menu door.

#include <string>
#include <vector>

#include "menu/menu_program.h"
#include "shell/command_line.h"
#include "shell/shell_commands.h"
#include "shell/shell_output.h"

using namespace talvor;

int main(int argc, char** argv) {
  // Without an option (also after "--") the first word names the index file, as it always did.
  ParsedCommandLine command_line = parse_command_line(argc, argv);
  if (!command_line.ok) {
    report_error(command_line.error);
    return exit_error;
  }
  if (command_line.request.any_option) return run_command_line(command_line.request);
  return run_menu_program(command_line.request.operands);
}
