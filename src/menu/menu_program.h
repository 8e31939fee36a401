#pragma once
// The menu door as a whole program.

#include <string>
#include <vector>

namespace talvor {

// Runs the menu on the terminal (or on piped input and output) with the index file named by
// the first operand loaded at start, until the user ends it; returns the exit status.
[[nodiscard]] int run_menu_program(const std::vector<std::string>& operands);

}  // namespace talvor
