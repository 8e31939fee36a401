// The damage check: files that read as valid but do not hold what their own lines say, and
// files that do, whatever a filter keeps of them.
#include "indexfile/index_damage.h"

#include <gtest/gtest.h>

#include <memory>

#include "index_test_support.h"
#include "indexfile/index_stream.h"

namespace talvor {
namespace {

const std::string title = "T A L V O R V2.1\r\n";
const std::string whole = title +
                          "2\r\nA01 57 2 Tekstverwerking\r\nB2  3 1 Backup januari\r\n"
                          "BRIEF   TXTA01 5 110 18\r\nEDIT    EXEA01 52 98 17\r\nNOTES   DOCB2  3 52 18\r\n";

// What the check says of the file's bytes (empty: whole), reading with a filter that keeps
// nothing, so the tally cannot lean on what is kept.
std::string verdict_of(const std::string& bytes) {
  test::ScratchFolder folder;
  test::write_bytes("T.INX", bytes);
  auto store = std::make_unique<IndexStore>();
  TextFile file;
  EXPECT_EQ(open_for_reading(file, "T.INX"), 0);
  IndexFileContents contents(*store);
  IndexDamageCheck check;
  const KeyFilter nothing{nullptr, [](const void*, const char*) { return false; }};
  EXPECT_EQ(contents.read(file, check.counting(nothing)), IndexReadResult::read);
  return check.verdict(contents);
}

TEST(IndexDamage, WhatMakesAFileDamaged) {
  struct Case {
    const char* label;
    std::string bytes;
    std::string verdict;
  };
  std::string cut = whole.substr(0, whole.find("EDIT"));
  std::string blank_in_the_middle = whole;
  blank_in_the_middle.insert(whole.find("EDIT"), "\r\n");
  const Case cases[] = {
      {"whole", whole, ""},
      {"LF line ends", title + "1\nA01 5 2 x\nA       TXTA01 1 0 0\nB       TXTA01 1 0 0\n", ""},
      {"blank lines and Ctrl-Z after the last entry", whole + "\r\n   \r\n\x1a", ""},
      {"no disks", title + "0\r\n", ""},
      {"a disk without files", title + "1\r\nA01 0 0 leeg\r\n", ""},
      {"K totals are not compared", title + "1\r\nA01 999 1 x\r\nA       TXTA01 1 0 0\r\n", ""},
      {"cut short in the entries", cut, "directory A01 telt 2 files, er staan er 1"},
      {"cut short in the directories", title + "3\r\nA01 0 0 x\r\n", "de kop telt 3 directories, er staan er 1"},
      {"a negative count", title + "-1\r\n", "de kop telt -1 directories, er staan er 0"},
      {"a blank line in the entries", blank_in_the_middle, "directory A01 telt 2 files, er staan er 1"},
      {"more files than counted", title + "1\r\nA01 1 1 x\r\nA       TXTA01 1 0 0\r\nB       TXTA01 1 0 0\r\n",
       "directory A01 telt 1 files, er staan er 2"},
      {"an entry of a code without directory line",
       title + "1\r\nA01 1 1 x\r\nA       TXTA01 1 0 0\r\nB       TXTZ9 1 0 0\r\nC       TXTZ9 1 0 0\r\n",
       "2 file regel(s) met code Z9 zonder directory regel"},
      {"one directory twice", title + "2\r\nA01 1 1 x\r\nA01 1 1 y\r\nA       TXTA01 1 0 0\r\n",
       "directory A01 staat er meer dan eens in"},
      {"a control character in a code is shown escaped",
       title + "0\r\nA       TXTA\x07 1 0 0\r\n", "1 file regel(s) met code A\\x07 zonder directory regel"},
  };
  for (const Case& c : cases) EXPECT_EQ(verdict_of(c.bytes), c.verdict) << c.label;
}

// Several files streamed: each is checked on its own, the damaged one is named by its place,
// and the read goes on; many codes grow the table.
TEST(IndexDamage, EachStreamedFileIsCheckedOnItsOwn) {
  test::ScratchFolder folder;
  std::string many = title + "300\r\n";
  std::string entries;
  for (int i = 0; i < 300; ++i) {
    std::string code = std::string(1, static_cast<char>('A' + i / 100)) + std::to_string(100 + i % 100).substr(1);
    many += code + " 1 1 d\r\n";
    entries += "F" + std::to_string(1000000 + i) + "TXT" + code + " 1 0 0\r\n";
  }
  test::write_bytes("MANY.INX", many + entries);
  test::write_bytes("CUT.INX", whole.substr(0, whole.find("NOTES")));
  test::write_bytes("WHOLE.INX", whole);
  IndexDamageCheck check;
  StreamedIndex index = read_wanted_entries({"MANY.INX", "CUT.INX", "WHOLE.INX"}, {}, CompanionUse::ignore, &check);
  ASSERT_EQ(index.result, StreamResult::read);
  ASSERT_EQ(index.damage.size(), 1u);
  EXPECT_EQ(index.damage[0].first, 1u);
  EXPECT_EQ(index.damage[0].second, "directory B2 telt 1 files, er staan er 0");
  // 300, less the one of A01 that the later files replace, and the last file's 3.
  EXPECT_EQ(index.entries.size(), 302u) << "the damaged file is read on";
}

}  // namespace
}  // namespace talvor
