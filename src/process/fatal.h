#pragma once
// The single fatal path: a failure of the screen or the keyboard (and the few file failures
// that the program cannot carry on from) ends the program with "Runtime error " and a number.

#include <functional>

namespace talvor {

inline constexpr int runtime_error_disk_read = 100;
inline constexpr int runtime_error_disk_write = 101;
inline constexpr int runtime_error_screen = 160;
inline constexpr int runtime_error_keyboard = 161;

// The program installs a handler that shows the message, restores the terminal and exits;
// tests install one that throws. Without a handler the message goes to stderr and the
// process exits.
void set_runtime_error_handler(std::function<void(int)> handler);
[[noreturn]] void runtime_error(int code);

}  // namespace talvor
