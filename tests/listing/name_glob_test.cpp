// Patterns for long names and paths: the shell's wildcards, "\" a plain character, case and
// accents ignored.
#include "listing/name_glob.h"

#include <gtest/gtest.h>

#include <string>

namespace talvor {
namespace {

TEST(NameGlob, MatchesAsAShellDoesWithoutRegardToCase) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  const Case cases[] = {
      {"*.jpg", "Vakantie Italië 2019.jpg", true},
      {"*.JPG", "vakantie.jpg", true},
      {"*italië*", "Vakantie ITALIË 2019.jpg", true},  // accented letters in either case
      {"*ITALIE*", "Vakantie Italië 2019.jpg", false},  // an accent is not its plain letter
      {"é*", "École.txt", true},
      {"?", "é", true},  // one character, two bytes
      {"??", "é", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"*", "", true},
      {"", "", true},
      {"", "x", false},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      {"*aab", "aaaab", true},  // the star must give back what it took
      {"[abc]*", "Beer", true},
      {"[!abc]*", "beer", false},
      {"[^abc]*", "deer", true},
      {"[a-c]x", "Bx", true},
      {"[0-9][0-9]", "42", true},
      {"[0-9]", "x", false},
      {"[]]", "]", true},
      {"[!]]", "x", true},
      {"\\FOTO\\*", "\\FOTO\\2019\\a.jpg", true},  // "*" crosses "\"
      {"\\foto\\?019\\*.JPG", "\\FOTO\\2019\\a.jpg", true},
      {"*\\2019\\*", "\\FOTO\\2019\\a.jpg", true},
      {"\\*", "*", false},  // "\" is no escape: it must stand in the text
      {"a\\*", "a\\b", true},
      // The run of letters every match must hold, looked for before the whole pattern.
      {"*vakantie*", "Foto VAKANTIE.jpg", true},
      {"*vakantie*", "Foto vakanti.jpg", false},
      {"*vakantie*", "va\u212Aantie", true},  // the Kelvin sign's small form is "k"
      {"*link*", "L\u0130NK.TXT", true},    // and capital I with a dot's is "i"
      {"*link*", "L\u00CENK.TXT", false},   // but I with a circumflex's is not
      {"*vakantie*", "Foto's van de zomer VAKANTIE.jpg", true},  // across sixteen bytes
      {"*vakantie*", "Foto's van de zomer, Italië: VAKANTIE", true},
      {"*vakantie*", "Foto's van de zomer, Italië: VAKANTI", false},
      {"*vakantie*", "Foto's van de zomer, Itali\u212A: VAKANTI", false},
      {"*vakantie*", "vak\xC3\xA4ntie", false},
      {"*vakantie*", "vak\xff" "antie", false},  // a byte that is not UTF-8 is no letter
      {"*vakantie*", "vak", false},
      {"*k?ntie", "Vakäntie", true},
      {"*antie*k*", "Vakantie", false},  // its letters are there, but not all of the pattern
      {"*antie*", "VAKANTIE", true},
      {"vakantie", "VAKANTIE", true},
      {"vakantie", "xVAKANTIE", false},
  };
  for (const Case& c : cases) {
    std::string error;
    std::optional<NameGlob> glob = NameGlob::compile(c.pattern, error);
    ASSERT_TRUE(glob.has_value()) << c.pattern << ": " << error;
    EXPECT_EQ(glob->matches(c.text), c.matches) << c.pattern << " against " << c.text;
  }
}

TEST(NameGlob, RefusesWhatIsNoPatternAndMatchesStrayBytesAsThemselves) {
  std::string error;
  EXPECT_FALSE(NameGlob::compile("[abc", error).has_value());
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(NameGlob::compile("\xc0\xaa", error).has_value());  // an overlong "*"

  std::optional<NameGlob> any = NameGlob::compile("a*", error);
  ASSERT_TRUE(any.has_value());
  EXPECT_TRUE(any->matches("a\xff\xfe"));  // a host name's bytes that are not UTF-8
  std::optional<NameGlob> one = NameGlob::compile("a?", error);
  ASSERT_TRUE(one.has_value());
  EXPECT_TRUE(one->matches("a\xff"));
  EXPECT_FALSE(one->matches("a\xff\xfe"));
}

TEST(NameGlob, FindsItsLettersFarIntoALongText) {
  std::string error;
  std::optional<NameGlob> glob = NameGlob::compile("*vakantie*", error);
  ASSERT_TRUE(glob.has_value());
  const std::string before(1000, 'x');
  EXPECT_TRUE(glob->matches(before + "Vakantie"));
  EXPECT_TRUE(glob->matches(before + "\xC3\xA9Vakantie"));
  EXPECT_FALSE(glob->matches(before + "Vakantje"));
  // A letter that folds to ASCII found at every place among eight-byte words and the bytes
  // after the last one, beside letters that do not.
  for (std::size_t pad = 0; pad < 20; ++pad) {
    const std::string lead = std::string(pad, 'x') + "\xC3\xAB";
    EXPECT_TRUE(glob->matches(lead + "va\u212Aantie")) << pad;
    EXPECT_TRUE(glob->matches(lead + "va\u212Aantie" + std::string(pad, 'y'))) << pad;
    EXPECT_FALSE(glob->matches(lead + "va\u212Aantje" + std::string(pad, 'y'))) << pad;
  }
}

TEST(NameGlob, LongTextsWithManyStarsEndQuickly) {
  std::string error;
  std::optional<NameGlob> glob = NameGlob::compile("*a*a*a*a*a*a*a*b", error);
  ASSERT_TRUE(glob.has_value());
  EXPECT_FALSE(glob->matches(std::string(5000, 'a')));
}

}  // namespace
}  // namespace talvor
