// The one UTF-8 decoder: what is a character and what is not.
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace talvor {
namespace {

TEST(Utf8, DecodesWellFormedCharactersAndNothingElse) {
  struct Case {
    const char* label;
    std::string bytes;
    long expected;  // the code point; -1: not a character
  };
  const Case cases[] = {
      {"ASCII", "A", 'A'},
      {"two bytes", "\xc3\xa9", 0xE9},
      {"three bytes", "\xe2\x82\xac", 0x20AC},
      {"four bytes", "\xf0\x9f\x98\x80", 0x1F600},
      {"the last code point", "\xf4\x8f\xbf\xbf", 0x10FFFF},
      {"overlong star", "\xc0\xaa", -1},
      {"overlong slash in three bytes", "\xe0\x80\xaf", -1},
      {"overlong in four bytes", "\xf0\x80\x80\xaf", -1},
      {"a surrogate", "\xed\xa0\x80", -1},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", -1},
      {"a lone continuation byte", "\x80", -1},
      {"a cut-off sequence", "\xe2\x82", -1},
      {"a sequence broken by ASCII", "\xe2" "A\xac", -1},
      {"a five-byte form", "\xf8\x88\x80\x80\x80", -1},
      {"two characters are not one", "AB", -1},
  };
  for (const Case& c : cases) {
    std::optional<char32_t> got = decode_utf8_character(c.bytes);
    EXPECT_EQ(got ? static_cast<long>(*got) : -1L, c.expected) << c.label;
  }
}

TEST(Utf8, StepsOverInvalidBytesOneAtATime) {
  const std::string text = "a\xc0\xaa\xc3\xa9";
  EXPECT_FALSE(is_valid_utf8(text));
  EXPECT_TRUE(is_valid_utf8("caf\xc3\xa9"));
  Utf8Step step = next_utf8(text, 1);
  EXPECT_FALSE(step.code_point.has_value());
  EXPECT_EQ(step.length, 1u);
  step = next_utf8(text, 3);
  ASSERT_TRUE(step.code_point.has_value());
  EXPECT_EQ(*step.code_point, U'\u00e9');
  EXPECT_EQ(step.length, 2u);
}

TEST(Utf8, EncodesWhatItDecodes) {
  for (char32_t code_point : {U'A', U'\u00e9', U'\u20ac', U'\U0001F600', U'\U0010FFFF'}) {
    std::string bytes;
    append_utf8(bytes, code_point);
    std::optional<char32_t> back = decode_utf8_character(bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, code_point);
  }
}

// A run of printable ASCII ends at the first byte that is not: each kind of such byte, at
// every place in and after the first sixteen and eight (the bytes looked at a block and a word
// at a time).
TEST(Utf8, PrintableAsciiRunsEndAtTheFirstOtherByte) {
  for (char stop : {'\x00', '\x1f', '\x7f', '\x80', '\xff', '\t', '\n'}) {
    for (std::size_t place = 0; place < 44; ++place) {
      std::string text(48, ' ');
      for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(0x20 + (i * 7) % 95);
      text[place] = stop;
      EXPECT_EQ(printable_ascii_end(text, 0), place) << static_cast<int>(stop) << " at " << place;
      if (place > 3) {
        EXPECT_EQ(printable_ascii_end(text, 3), place) << "from 3";
      }
    }
  }
  const std::string all = " ~azAZ09 !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}";
  EXPECT_EQ(printable_ascii_end(all, 0), all.size());
  EXPECT_EQ(printable_ascii_end(all, all.size()), all.size());
}

}  // namespace
}  // namespace talvor
