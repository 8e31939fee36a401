/*
 * Checks the index-file dialogue and its helpers: normalise_index_name, rounded_size_k and
 * choose_index_file. The dialogue shows the index-disk pause, reads a name, and lists the .INX
 * files found when a lone star is typed. The dialogue tests write their files in a scratch folder
 * and drive the keys through a TestSession, checking the returned name and the rows shown.
 */
#include "menu/index_dialogues.h"
#include "indexfile/index_names.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "indexfile/index_test_support.h"
#include "support/test_console.h"

namespace talvor {
namespace {

TEST(IndexSelection, NormalisesNames) {
  struct Case {
    std::string typed;
    std::string expected;
  };
  // Names are upper-cased and given ".INX" only when they hold no "." at all. The result is cut to
  // 20 characters, so "abcdefghijklmnopq" grows to 21 characters with ".INX" and loses its last
  // one.
  const Case cases[] = {
      {"", ""},
      {"cat", "CAT.INX"},
      {"cat.bak", "CAT.BAK"},
      {"a:cat", "A:CAT.INX"},
      {"a:\\demo", "A:\\DEMO.INX"},
      {"..\\cat", "..\\CAT"},  // holds a "." already
      {"*.inx", "*.INX"},
      {" cat ", " CAT .INX"},
      {"caf\xe9", "CAF\xe9.INX"},  // only a to z are folded
      {"abcdefghijklmnopq", "ABCDEFGHIJKLMNOPQ.IN"},          // 17 characters: cut after the append
      {"abcdefghijklmnopqrstuvwxy", "ABCDEFGHIJKLMNOPQRST"},  // 25: cut to 20 first, then full
  };
  for (const Case& c : cases) EXPECT_EQ(normalise_index_name(c.typed), c.expected) << c.typed;
}

TEST(IndexSelection, RoundsListedSizesToTheNearestK) {
  struct Case {
    unsigned long long bytes;
    long long expected;
  };
  // Rounding is half up: 511 bytes give 0K, 512 give 1K and 1536 give 2K. 4294967296 + 512 keeps
  // only 512 in its low 32 bits and so gives 1.
  const Case cases[] = {
      {0, 0}, {511, 0}, {512, 1}, {1535, 1}, {1536, 2}, {12300, 12}, {65535, 64}, {70000, 68},
      {4294967295ull, 4194304}, {4294967296ull + 512, 1},  // only the low 32 bits count
  };
  for (const Case& c : cases) EXPECT_EQ(rounded_size_k(c.bytes), c.expected) << c.bytes;
}

TEST(IndexSelection, StarListsTheIndexFilesAndAsksAgain) {
  test::ScratchFolder folder;
  test::write_bytes("CAT.INX", std::string(12300, 'x'));
  test::write_bytes("empty.inx", "");
  test::write_bytes("Half.Inx", std::string(1536, 'x'));
  test::write_bytes("NOTES.TXT", "not listed");
  test::write_bytes(".HIDDEN.INX", "hidden");
  test::write_bytes("A_VERY_LONG_NAME.INX", "");
  std::filesystem::create_directory("SUB.INX");

  test::TestSession t("\r*\r*\rcat\r");
  EXPECT_EQ(choose_index_file(t.console()), "CAT.INX");
  // Only regular files ending in .INX, in any case, are listed; NOTES.TXT, the name starting with
  // a dot and the SUB.INX folder are not. Shorter names are right-aligned in 12 columns and a
  // longer one is not padded. Sizes are rounded to K, and the disk pause is shown only once.
  EXPECT_EQ(t.text(), (std::vector<std::string>{
                          "",
                          "Plaats index disk en druk op RETURN",
                          "Index file? (* voor directory) *",
                          "",
                          "Index files :",
                          "A_VERY_LONG_NAME.INX   0K",
                          "     CAT.INX  12K",
                          "    Half.Inx   2K",
                          "   empty.inx   0K",
                          "Index file? (* voor directory) *",
                          "",
                          "Index files :",
                          "A_VERY_LONG_NAME.INX   0K",
                          "     CAT.INX  12K",
                          "    Half.Inx   2K",
                          "   empty.inx   0K",
                          "Index file? (* voor directory) cat",
                      }));
  EXPECT_EQ(t.keys_left(), 0u);
}

TEST(IndexSelection, OnlyALoneStarAsksForTheListing) {
  test::ScratchFolder folder;
  struct Case {
    std::string keys;
    std::string expected;
  };
  // In each key string, the first Enter answers the disk pause and the rest is the name typed.
  const Case cases[] = {
      {"\r\r", ""},            // Enter alone cancels
      {"\r *\r", " *.INX"},    // a blank before the star
      {"\r*.inx\r", "*.INX"},  // a pattern is a name like any other
      {"\rabcdefghijklmnopqrstuvwxy\r", "ABCDEFGHIJKLMNOPQRST"},
  };
  for (const Case& c : cases) {
    test::TestSession t(c.keys);
    EXPECT_EQ(choose_index_file(t.console()), c.expected) << c.keys;
    EXPECT_EQ(t.keys_left(), 0u);
  }
}

// The other keys typed before Enter are consumed by the pause without effect.
TEST(IndexSelection, TheIndexDiskPauseWaitsForEnterOnly) {
  test::TestSession t("jx\x1b" "\rdemo\r");
  t.console().show_text("oude inhoud");
  EXPECT_EQ(choose_index_file(t.console()), "DEMO.INX");
  EXPECT_EQ(t.text(), (std::vector<std::string>{"", "Plaats index disk en druk op RETURN",
                                                "Index file? (* voor directory) demo"}));
}

}  // namespace
}  // namespace talvor
