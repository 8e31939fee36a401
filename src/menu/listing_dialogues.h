#pragma once
// The listing commands: file search and directory listing on the screen, and printing them.

#include "menu/session.h"

namespace talvor {

// "F": the file search listing on the screen.
void search_files_command(Session& session);
// "D": the directory listing on the screen.
void search_directories_command(Session& session);
// "A" (file search) or "P" (directory listing) into a print file.
void print_command(Session& session, char menu_key);

}  // namespace talvor
