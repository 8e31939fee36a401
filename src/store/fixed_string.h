#pragma once
// A string of at most N bytes stored in place, for the length-limited fields of the records.
// Assigning a longer value keeps its first N bytes.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace talvor {

template <std::size_t N>
class FixedString {
  static_assert(N < 256);

 public:
  FixedString() = default;
  FixedString(std::string_view text) { assign(text); }  // NOLINT: implicit by design, like a string field

  void assign(std::string_view text) {
    length_ = static_cast<std::uint8_t>(std::min(text.size(), N));
    std::memcpy(bytes_, text.data(), length_);
  }
  FixedString& operator=(std::string_view text) {
    assign(text);
    return *this;
  }
  std::string_view view() const { return {bytes_, length_}; }
  operator std::string_view() const { return view(); }  // NOLINT
  std::size_t size() const { return length_; }
  bool empty() const { return length_ == 0; }
  static constexpr std::size_t capacity() { return N; }

  friend bool operator==(const FixedString& a, const FixedString& b) { return a.view() == b.view(); }

 private:
  char bytes_[N] = {};
  std::uint8_t length_ = 0;
};

}  // namespace talvor
