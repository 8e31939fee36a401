#pragma once
// Patterns for long names and paths, as a shell's: "*" any run of characters (across "\" too),
// "?" one character, "[...]" one character of a set ("[a-z]", "[!0-9]" or "[^0-9]" for the
// others, "]" first in the set stands for itself). "\" is always the folder separator, never an
// escape. Letters match without regard to case, accented letters included ("é" matches "É").
// Texts are UTF-8; a byte that is not is a character of its own and matches only itself or a
// wildcard.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvor {

class NameGlob {
 public:
  // The pattern compiled; nothing, with error saying why, when it is not a pattern (a "[" that
  // is never closed, text that is not UTF-8).
  [[nodiscard]] static std::optional<NameGlob> compile(std::string_view pattern, std::string& error);

  // Whether the whole of text matches. Linear in text for patterns with at most one "*", and
  // never worse than text times pattern.
  [[nodiscard]] bool matches(std::string_view text) const;

 private:
  enum class Kind : std::uint8_t { literal, any_one, any_run, set };
  struct Token {
    Kind kind = Kind::literal;
    bool negated = false;
    char32_t character = 0;       // literal: folded
    std::uint32_t first_range = 0;  // set: ranges_[first_range, first_range + range_count)
    std::uint32_t range_count = 0;
  };
  bool set_matches(const Token& token, char32_t c) const;
  bool token_matches(const Token& token, char32_t c) const;
  // What a look for needle_ in a text tells.
  enum class Needle : std::uint8_t { absent, found, maybe };
  // absent: text cannot hold the run of literals in needle_, so it cannot match; found: it
  // holds it among ASCII bytes, as it stands; maybe: it may hold it (with characters outside
  // ASCII that fold to ASCII).
  Needle look_for_needle(std::string_view text) const;

  std::vector<Token> tokens_;
  std::vector<std::pair<char32_t, char32_t>> ranges_;  // folded bounds
  // The longest run of literal tokens whose folded characters are ASCII: every match holds it.
  std::string needle_;
  // The pattern is "*", the needle, "*": finding the needle is a match.
  bool needle_is_all_ = false;
};

// A code point in the form letters compare in: small, for the Latin letters and every other
// letter the C.UTF-8 locale knows.
char32_t folded_case(char32_t c);

}  // namespace talvor
