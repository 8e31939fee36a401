#pragma once
// Sizes, counts and totals of the catalogue: 64-bit signed, so no disk of today makes them wrap.

#include <cstdint>

namespace talvor {

// a + b. Values read from a damaged index file can be as large as the type holds; their sums
// wrap modulo 2^64 instead of overflowing (which would be undefined).
constexpr std::int64_t add_counter(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
// a - b, wrapping likewise.
constexpr std::int64_t subtract_counter(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

}  // namespace talvor
