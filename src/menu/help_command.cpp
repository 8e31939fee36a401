/*
 * Hands the console and installed help files to the help viewer.
 */
#include "menu/help_command.h"

#include "help/help_viewer.h"

namespace talvor {

void help_command(Session& session) { run_help(session.console, installed_help_files()); }

}  // namespace talvor
