#pragma once
// Numbers as the listings and the scan show them.

#include <string>

namespace talvor {

// Appends value right-aligned in width columns; a wider number is written whole.
void append_right_aligned(std::string& text, long long value, int width);

}  // namespace talvor
