// 8.3 aliases of host names: one name's basis, collisions and their tails, and bytes that
// are not UTF-8.
#include "disk/short_names.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace talvor {
namespace {

using ::testing::ElementsAre;

const CodePage& page850() {
  static const CodePage page(850);
  return page;
}

std::vector<std::string> aliases(std::vector<std::string_view> names) { return make_short_names(names, page850()); }

struct AliasCase {
  const char* host_name;
  const char* alias;
};

TEST(ShortNames, SingleNamesFollowTheVfatRules) {
  const AliasCase cases[] = {
      {"readme.txt", "README.TXT"},        // only the case changes: exact
      {"Makefile", "MAKEFILE"},
      {"AUTOEXEC.BAT", "AUTOEXEC.BAT"},
      {"a+b=c;d.txt", "A_B_C_~1.TXT"},     // characters an 8.3 name may not hold
      {"my file.c", "MYFILE~1.C"},         // a blank is skipped
      {"x.jpeg", "X~1.JPE"},               // extension cut to 3
      {".profile", "PROFIL~1"},            // leading dot dropped, no extension left
      {"longfilename.txt", "LONGFI~1.TXT"},
      {"archive.tar.gz", "ARCHIV~1.GZ"},   // the last dot starts the extension; inner dots go
      {"noext.", "NOEXT"},                 // trailing dots and blanks go, as FAT drops them
      {"foo.bar.", "FOO.BAR"},
      {"foo.bar ..", "FOO.BAR"},
      {"foo .bar", "FOO~1.BAR"},           // an inner blank is still a loss
      {" lead.txt", "LEAD~1.TXT"},
      {"caf\xc3\xa9.txt", "CAF\x90.TXT"},  // é becomes É of code page 850, no loss
      {"\xc3\xbf.txt", "\x98.TXT"},        // ÿ has no capital in 850: it stays
      {"\xe6\x97\xa5\xe6\x9c\xac.txt", "__~1.TXT"},  // characters 850 lacks
      {"bad\xff.txt", "BAD_~1.TXT"},       // a byte that is not UTF-8
      // Each byte where no well-formed character begins is one "_"; the next byte starts afresh.
      {"\xc3\x41.txt", "_A~1.TXT"},        // a lead byte without its continuation
      {"ab\xc3.txt", "AB_~1.TXT"},         // a sequence cut off by the dot
      {"x\x80y", "X_Y~1"},                 // a stray continuation byte
      {"\xc0\xaf.txt", "__~1.TXT"},        // an overlong "/"
      {"a\xed\xa0\x80.txt", "A___~1.TXT"},  // a surrogate
      {"\xf4\x90\x80\x80", "____~1"},      // above U+10FFFF
      {"...", "_~1"},                       // nothing but dots
      {"$x{1}!.~#&", "$X{1}!.~#&"},         // allowed punctuation passes
  };
  for (const AliasCase& c : cases) {
    EXPECT_THAT(aliases({c.host_name}), ElementsAre(c.alias)) << c.host_name;
  }
}

TEST(ShortNames, CollisionsGiveExactNamesFirstThenTailsInOrder) {
  // Sorted by bytes, as the enumeration passes them.
  EXPECT_THAT(aliases({"README.TXT", "readme.txt"}), ElementsAre("README.TXT", "README~1.TXT"));
  EXPECT_THAT(aliases({"long name one.txt", "long name two.txt"}), ElementsAre("LONGNA~1.TXT", "LONGNA~2.TXT"));
  // A tail already held by an exact name is skipped, also when the exact name comes later.
  EXPECT_THAT(aliases({"MYFILE~1.C", "my file.c"}), ElementsAre("MYFILE~1.C", "MYFILE~2.C"));
  EXPECT_THAT(aliases({"a file.c", "afile~1.c"}), ElementsAre("AFILE~2.C", "AFILE~1.C"));
  // Different extensions keep separate tails.
  EXPECT_THAT(aliases({"my file.c", "my file.h"}), ElementsAre("MYFILE~1.C", "MYFILE~1.H"));
}

TEST(ShortNames, TailsPastNineShortenTheBase) {
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) names.push_back("longname" + std::to_string(100 + i) + ".txt");
  std::vector<std::string> result = make_short_names({names.begin(), names.end()}, page850());
  EXPECT_EQ(result[0], "LONGNA~1.TXT");
  EXPECT_EQ(result[8], "LONGNA~9.TXT");
  EXPECT_EQ(result[9], "LONGN~10.TXT");
  EXPECT_EQ(result[11], "LONGN~12.TXT");
}

TEST(ShortNames, ThousandsSharingOneBaseStayDistinctAndNumbered) {
  constexpr int count = 20000;
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back("photo_2024_" + std::to_string(100000 + i) + ".jpeg");
  std::vector<std::string> result = make_short_names({names.begin(), names.end()}, page850());
  EXPECT_EQ(std::set<std::string>(result.begin(), result.end()).size(), static_cast<std::size_t>(count));
  EXPECT_EQ(result[0], "PHOTO_~1.JPE");
  EXPECT_EQ(result[99], "PHOT~100.JPE");
  EXPECT_EQ(result[count - 1], "PH~20000.JPE");
}

TEST(ShortNames, SameFolderSameAliases) {
  std::vector<std::string_view> names = {"A b.txt", "a b.txt", "ab.txt", "x y z"};
  EXPECT_EQ(make_short_names(names, page850()), make_short_names(names, page850()));
  EXPECT_THAT(make_short_names(names, page850()), ElementsAre("AB~1.TXT", "AB~2.TXT", "AB.TXT", "XYZ~1"));
}

}  // namespace
}  // namespace talvor
