#pragma once
// The command line's work: find, list, add and remove on the engine the menu runs (the pattern
// compiler, the listing lines, the index file reader, the scanner and the safe save), without
// the screen. Data goes to standard output, messages to standard error.

#include "shell/command_line.h"

namespace talvor {

inline constexpr int exit_found = 0;    // something was found, listed or done
inline constexpr int exit_nothing = 1;  // a find or list matched nothing
inline constexpr int exit_error = 2;    // any error; a one-line message on standard error

// Runs a request that holds at least one option and returns the exit status.
[[nodiscard]] int run_command_line(const ShellRequest& request);

// An index file named on the command line as a path: taken whole; ".INX" is appended when its
// last part holds no ".", as the menu does with a typed name.
std::string shell_index_name(std::string_view name);

}  // namespace talvor
