// The DOS-style enumeration: 8.3 aliases, name patterns, packed dates and the search
// machinery (transfer areas, masks), the latter through the in-memory tree.
#include "disk/dos_enumeration.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <vector>

#include "disk/memory_enumeration.h"
#include "disk/short_names.h"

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

TEST(DosNamePattern, MatchesAsDosDoes) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"*.*", "README", true},     {"*.*", "COMMAND.COM", true}, {"*.INX", "CAT.INX", true},
      {"*.inx", "CAT.INX", true},  {"*.INX", "CAT.IN", false},   {"*.INX", "CATINX", false},
      {"A?C.TXT", "ABC.TXT", true}, {"A?C.TXT", "AC.TXT", false}, {"*", "README", true},
      {"*", "A.TXT", false},       {"AB*.T*", "ABCDEF.TXT", true},
  };
  for (const Case& c : cases) EXPECT_EQ(matches_name_pattern(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

std::time_t local_time(int year, int month, int day, int hour, int minute, int second) {
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  fields.tm_isdst = -1;
  return std::mktime(&fields);
}

TEST(PackedDate, LocalTimeClampedTo1980Through2107) {
  DosDateTime known = pack_dos_date_time(local_time(2023, 5, 17, 13, 45, 31));
  EXPECT_EQ(known.date, (43 << 9) | (5 << 5) | 17);
  EXPECT_EQ(known.time, (13 << 11) | (45 << 5) | 15);
  EXPECT_EQ(pack_dos_date_time(local_time(1980, 1, 1, 0, 0, 0)).date, (1 << 5) | 1);
  DosDateTime early = pack_dos_date_time(local_time(1975, 6, 30, 12, 0, 0));
  EXPECT_EQ(early.date, (1 << 5) | 1);
  EXPECT_EQ(early.time, 0);
  EXPECT_EQ(pack_dos_date_time(local_time(2107, 12, 31, 10, 0, 0)).date, (127 << 9) | (12 << 5) | 31);
  DosDateTime late = pack_dos_date_time(local_time(2150, 3, 1, 0, 0, 0));
  EXPECT_EQ(late.date, (127 << 9) | (12 << 5) | 31);
  EXPECT_EQ(late.time, (23 << 11) | (59 << 5) | 29);
  // Times whose year no calendar routine can hold (a file system may store them) clamp too.
  EXPECT_EQ(pack_dos_date_time(std::numeric_limits<std::time_t>::max()).date, (127 << 9) | (12 << 5) | 31);
  EXPECT_EQ(pack_dos_date_time(100000000000000000).date, (127 << 9) | (12 << 5) | 31);
  EXPECT_EQ(pack_dos_date_time(67768036191676799 - 30 * 86400).date, (127 << 9) | (12 << 5) | 31);  // year 2^31 + 1899
  EXPECT_EQ(pack_dos_date_time(std::numeric_limits<std::time_t>::min()).date, (1 << 5) | 1);
}

// Collects the names of a whole search.
std::vector<std::string> search(DosEnumeration& enumeration, std::string_view pattern, std::uint8_t mask) {
  TransferArea area;
  enumeration.set_transfer_area(area);
  std::vector<std::string> names;
  for (bool found = enumeration.find_first(pattern, mask); found; found = enumeration.find_next()) {
    names.emplace_back(area.name_text());
  }
  return names;
}

class MemorySearch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tree.add_file("", "COMMAND.COM", 25307));
    ASSERT_TRUE(tree.add("", "IO.SYS", attribute_hidden | attribute_system | attribute_read_only, 100));
    ASSERT_TRUE(tree.add("", "SECRET.TXT", attribute_hidden, 1));
    ASSERT_TRUE(tree.add("", "LABEL", attribute_volume));
    ASSERT_TRUE(tree.add_folder("", "UTILS"));
    ASSERT_TRUE(tree.add("", "READ.ME", attribute_read_only | attribute_archive, 5));
    ASSERT_TRUE(tree.add_file("UTILS", "A.EXE", 10000));
    ASSERT_TRUE(tree.add_file("UTILS", "B.INX", 1));
  }
  MemoryEnumeration tree;
};

TEST_F(MemorySearch, MaskAndPatternChooseTheMatches) {
  EXPECT_THAT(search(tree, "A:\\*.*", 0), ElementsAre("COMMAND.COM", "READ.ME"));
  EXPECT_THAT(search(tree, "A:\\*.*", attribute_directory), ElementsAre("COMMAND.COM", "UTILS", "READ.ME"));
  EXPECT_THAT(search(tree, "A:\\*.*", attribute_hidden | attribute_system),
              ElementsAre("COMMAND.COM", "IO.SYS", "SECRET.TXT", "READ.ME"));
  EXPECT_THAT(search(tree, "a:\\utils\\*.INX", 0), ElementsAre("B.INX"));
  EXPECT_THAT(search(tree, "A:\\NOWHERE\\*.*", attribute_directory), ElementsAre());
  EXPECT_THAT(search(tree, "B:\\*.*", attribute_directory), ElementsAre());
}

// The size field keeps the low 32 bits in the DOS layout; the rest of a larger size travels in
// the reserved bytes, and a smaller file after a larger one leaves no high bits behind.
TEST(TransferArea, CarriesSizesPastFourGibibytesInItsReservedBytes) {
  MemoryEnumeration tree;
  ASSERT_TRUE(tree.add_file("", "HUGE.DAT", (std::uint64_t{0x123} << 32) + 0x89ABCDEF));
  ASSERT_TRUE(tree.add_file("", "SMALL.DAT", 5));
  TransferArea area;
  tree.set_transfer_area(area);
  ASSERT_TRUE(tree.find_first("A:\\*.*", 0));
  EXPECT_EQ(area.file_size(), (std::uint64_t{0x123} << 32) + 0x89ABCDEF);
  EXPECT_THAT(area.size, ElementsAre(0xEF, 0xCD, 0xAB, 0x89));
  ASSERT_TRUE(tree.find_next());
  EXPECT_EQ(area.file_size(), 5u);
  EXPECT_THAT(area.size, ElementsAre(5, 0, 0, 0));
}

TEST_F(MemorySearch, EachTransferAreaCarriesItsOwnSearch) {
  TransferArea outer;
  TransferArea inner;
  tree.set_transfer_area(outer);
  ASSERT_TRUE(tree.find_first("A:\\*.*", attribute_directory));
  EXPECT_EQ(outer.name_text(), "COMMAND.COM");
  EXPECT_EQ(outer.file_size(), 25307u);
  EXPECT_EQ(outer.attribute, attribute_archive);

  tree.set_transfer_area(inner);
  ASSERT_TRUE(tree.find_first("A:\\UTILS\\*.*", attribute_directory));
  EXPECT_EQ(inner.name_text(), "A.EXE");

  tree.set_transfer_area(outer);
  ASSERT_TRUE(tree.find_next());
  EXPECT_EQ(outer.name_text(), "UTILS");
  EXPECT_EQ(outer.attribute, attribute_directory);

  tree.set_transfer_area(inner);
  ASSERT_TRUE(tree.find_next());
  EXPECT_EQ(inner.name_text(), "B.INX");
  EXPECT_FALSE(tree.find_next());
  EXPECT_FALSE(tree.find_next());  // the search is over for good

  // The name field keeps what lies behind the zero byte.
  EXPECT_EQ(std::string(outer.name.data(), 13), std::string("UTILS\0D.COM\0\0", 13));

  TransferArea fresh;
  tree.set_transfer_area(fresh);
  EXPECT_FALSE(tree.find_next());
}

// The enumeration keeps the way of its last search open and reaches the next folder from the
// part the two paths share. Each row is one search after the one above it, in one
// enumeration; the listing must be what that folder holds, whatever came before.
TEST(MemoryEnumeration, EachSearchListsItsOwnFolderWhateverTheSearchBefore) {
  MemoryEnumeration tree;
  ASSERT_TRUE(tree.add_folder("", "AB"));
  ASSERT_TRUE(tree.add_folder("", "ABC"));
  ASSERT_TRUE(tree.add_file("AB", "IN_AB", 1));
  ASSERT_TRUE(tree.add_folder("AB", "X"));
  ASSERT_TRUE(tree.add_file("AB\\X", "IN_AB_X", 1));
  ASSERT_TRUE(tree.add_file("ABC", "IN_ABC", 1));
  ASSERT_TRUE(tree.add_folder("ABC", "X"));
  ASSERT_TRUE(tree.add_file("ABC\\X", "IN_ABC_X", 1));
  struct Row {
    const char* pattern;
    std::vector<std::string> names;
  };
  const Row rows[] = {
      {"A:\\AB\\X\\*.*", {"IN_AB_X"}},
      {"A:\\ABC\\X\\*.*", {"IN_ABC_X"}},  // shares "A:\\AB" as text, not as a folder
      {"A:\\ABC\\*.*", {"IN_ABC", "X"}},
      {"A:\\AB\\*.*", {"IN_AB", "X"}},
      {"A:\\AB\\*.*", {"IN_AB", "X"}},       // the same folder again
      {"A:\\ab\\x\\*.*", {"IN_AB_X"}},      // another case
      {"A:\\AB\\\\X\\*.*", {"IN_AB_X"}},     // an empty part
      {"A:/ABC/X/*.*", {"IN_ABC_X"}},
      {"A:\\*.*", {"AB", "ABC"}},
      {"A:\\ABC\\X\\*.*", {"IN_ABC_X"}},
      {"A:\\ABC\\Y\\*.*", {}},
      {"A:\\AB\\X\\*.*", {"IN_AB_X"}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(search(tree, row.pattern, attribute_directory), row.names) << row.pattern;
  }
  EXPECT_FALSE(tree.read_problems().damaged);
}

TEST_F(MemorySearch, AnUnreadableFolderFailsFindFirst) {
  tree.make_unreadable("UTILS");
  EXPECT_THAT(search(tree, "A:\\UTILS\\*.*", attribute_directory), ElementsAre());
  EXPECT_THAT(search(tree, "A:\\*.*", 0), ElementsAre("COMMAND.COM", "READ.ME"));
}

}  // namespace
}  // namespace talvor
