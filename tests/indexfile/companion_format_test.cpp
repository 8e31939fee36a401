// The companion file's lines: written and read back whatever a disk's names hold, and every
// kind of damage seen as damage.
#include "indexfile/companion_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/store_builders.h"

namespace talvor {
namespace {

std::vector<CompanionLine> read_all(const std::string& bytes, std::string* damage = nullptr, bool* complete = nullptr) {
  CompanionReader reader(bytes);
  std::vector<CompanionLine> lines;
  CompanionLine line;
  while (reader.next(line)) lines.push_back(line);
  if (damage != nullptr) *damage = reader.damage();
  if (complete != nullptr) *complete = reader.complete();
  return lines;
}

TEST(CompanionFormat, NamesAndPathsOfEveryKindReadBackAsWritten) {
  struct Case {
    const char* label;
    std::vector<std::string> folders;
    std::string name;
  };
  const std::vector<Case> cases = {
      {"the root", {}, "README.TXT"},
      {"accents and blanks", {"FOTO", "2019"}, "Vakantie Italië 2019.jpg"},
      {"a tab, a line end and a percent sign", {"a\tb"}, "50%\nkorting\r.txt"},
      {"a backslash inside names", {"a\\b"}, "c\\d"},
      {"bytes that are not UTF-8", {"\xff\xfe"}, "caf\xe9.txt"},
      {"a control character", {"x\x01y"}, "\x7f"},
  };
  std::string file = companion_header_line(cases.size());
  EntryKey key = test::make_key("CAF\x90", "TXT", "A01");  // a code-page byte in the key
  for (const Case& c : cases) {
    std::string path;
    for (const std::string& folder : c.folders) append_path_part(path, folder);
    append_companion_line(file, key, 123456789012ull, WallClock{2019, 7, 14, 10, 22, 5}, path, c.name);
  }
  EXPECT_EQ(file.find('\t', file.find('\n')) - file.find('\n') - 1, 16u) << "the key's code-page byte is %90";
  EXPECT_NE(file.find("Vakantie Italië 2019.jpg\n"), std::string::npos) << "UTF-8 names stay readable";

  std::string damage;
  bool complete = false;
  std::vector<CompanionLine> lines = read_all(file, &damage, &complete);
  EXPECT_EQ(damage, "");
  EXPECT_TRUE(complete);
  ASSERT_EQ(lines.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].label);
    std::string path;
    for (const std::string& folder : cases[i].folders) append_path_part(path, folder);
    EXPECT_EQ(lines[i].path, path.empty() ? "\\" : path);
    EXPECT_EQ(lines[i].name, cases[i].name);
    EXPECT_EQ(lines[i].key, key);
    EXPECT_EQ(lines[i].bytes, 123456789012ull);
    EXPECT_EQ(lines[i].modified, (WallClock{2019, 7, 14, 10, 22, 5}));
  }
}

TEST(CompanionFormat, DamageOfEveryKindIsSeen) {
  const std::string good_line = "BRIEF   TXTA01\t4711\t2019-07-14 10:22:05\t\\BRIEVEN\tBrief.txt\n";
  struct Case {
    const char* label;
    std::string bytes;
    bool header_valid;
  };
  const Case cases[] = {
      {"cut short in a line", "TALVOR INL 1\t2\n" + good_line + good_line.substr(0, 20), true},
      {"cut short between lines", "TALVOR INL 1\t2\n" + good_line, true},
      {"more lines than announced", "TALVOR INL 1\t1\n" + good_line + good_line, true},
      {"a line that does not parse", "TALVOR INL 1\t1\nonzin\n", true},
      {"a key of 13 characters", "TALVOR INL 1\t1\nBRIEF   TXTA0\t1\t\t\\\tx\n", true},
      {"letters in the size", "TALVOR INL 1\t1\nBRIEF   TXTA01\t4x\t\t\\\tx\n", true},
      {"a month 13", "TALVOR INL 1\t1\nBRIEF   TXTA01\t4\t2019-13-01 00:00:00\t\\\tx\n", true},
      {"a path without its root", "TALVOR INL 1\t1\nBRIEF   TXTA01\t4\t\tBRIEVEN\tx\n", true},
      {"an empty folder name", "TALVOR INL 1\t1\nBRIEF   TXTA01\t4\t\t\\A\\\\B\tx\n", true},
      {"a bad escape", "TALVOR INL 1\t1\nBRIEF   TXTA01\t4\t\t\\\tx%4\n", true},
      {"not UTF-8", "TALVOR INL 1\t1\nBRIEF   TXTA01\t4\t\t\\\tcaf\xe9\n", true},
      {"another file's header", "T A L V O R V2.1\r\n1\r\n", false},
      {"another version", "TALVOR INL 2\t0\n", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CompanionReader reader(c.bytes);
    EXPECT_EQ(reader.header_valid(), c.header_valid);
    CompanionLine line;
    while (reader.next(line)) {
    }
    EXPECT_FALSE(reader.complete());
    if (c.header_valid) {
      EXPECT_TRUE(reader.damaged());
    }
  }
  bool complete = false;
  EXPECT_EQ(read_all("TALVOR INL 1\t0\n", nullptr, &complete).size(), 0u);
  EXPECT_TRUE(complete) << "a catalogue without entries";
}

TEST(CompanionFormat, TheCompanionStandsBesideItsIndexFile) {
  struct Case {
    const char* index;
    const char* companion;
  };
  const Case cases[] = {{"DISKS.INX", "DISKS.INL"}, {"/data/disks.inx", "/data/disks.inl"}, {"a.b/DISKS", "a.b/DISKS.INL"},
                        {"CAT.BAK", "CAT.INL"},     {"x/Mixed.Inx", "x/Mixed.INL"}};
  for (const Case& c : cases) EXPECT_EQ(companion_path(c.index), c.companion) << c.index;
}

}  // namespace
}  // namespace talvor
