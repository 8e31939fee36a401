/*
 * Keeps one replaceable fatal-error handler; runtime_error runs it, prints the code to stderr,
 * then _Exits with the code's low byte, or 1 when that byte is zero.
 */
#include "process/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace talvor {
namespace {
std::function<void(int)>& handler() {
  static std::function<void(int)> h;
  return h;
}
}  // namespace

void set_runtime_error_handler(std::function<void(int)> h) { handler() = std::move(h); }

void runtime_error(int code) {
  if (handler()) handler()(code);
  std::fprintf(stderr, "Runtime error %d\n", code);
  std::_Exit(code & 0xFF ? code & 0xFF : 1);
}

}  // namespace talvor
