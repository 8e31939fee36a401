/*
 * Formats a number with std::to_chars, without a locale, and pads it on the left with blanks to
 * the column width.
 */
#include "text/numbers.h"

#include <charconv>

namespace talvor {

void append_right_aligned(std::string& text, long long value, int width) {
  char digits[24];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  (void)error;  // 24 characters hold every long long
  auto length = static_cast<int>(end - digits);
  // Example: 42 in width 5 gives "   42"; with width 1 no blanks are added.
  if (length < width) text.append(static_cast<std::size_t>(width - length), ' ');
  text.append(digits, end);
}

}  // namespace talvor
