#pragma once
// The help viewer: finds the help file and pages through it on the screen, 22 rows to a page,
// with the continue-or-end pause between pages. The text is data: whatever the file holds is
// shown, and a line that begins with a form feed is a page break.

#include <string>
#include <string_view>
#include <vector>

#include "terminal/console.h"
#include "files/textfile.h"

namespace talvor {

inline constexpr std::string_view help_file_name = "TALVOR.HLP";
inline constexpr int help_page_rows = 22;
inline constexpr std::size_t help_line_length = 80;

// The copies of the help text installed with the program, in the order they are tried:
// <program folder>/TALVOR.HLP, <program folder>/../share/talvor/TALVOR.HLP, then the copy of
// the install prefix the program was built for.
std::vector<std::string> installed_help_files();

// Opens "TALVOR.HLP" in the current folder; when no file of that name is there, the first of
// `installed` that opens. Returns 0, or the result code of the current folder's attempt.
[[nodiscard]] int open_help_file(TextFile& file, const std::vector<std::string>& installed);

// Pages through a file opened for reading, from its current position. A line ends with CR,
// optionally followed by LF; the file ends at its last byte or at a Ctrl-Z. Returns false when
// reading failed (the pages shown so far stay on the screen), true otherwise.
[[nodiscard]] bool page_help_file(Console& console, TextFile& file);

// The whole command: the index disk pause, the file found by open_help_file, its pages; a file
// that cannot be opened or read gives "File niet te benaderen" and "Druk op RETURN ".
void run_help(Console& console, const std::vector<std::string>& installed);

}  // namespace talvor
