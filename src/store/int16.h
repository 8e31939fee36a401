#pragma once
// 16-bit signed counters that wrap modulo 65536: the listing pager's line count and page number.

#include <cstdint>

namespace talvor {

// The low 16 bits of value, as a signed 16-bit number.
constexpr std::int16_t wrap16(long long value) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<unsigned long long>(value) & 0xFFFFu));
}

// a + b in 16-bit arithmetic.
constexpr std::int16_t add16(std::int16_t a, long long b) { return wrap16(static_cast<long long>(a) + b); }

}  // namespace talvor
