// The file search listing ("F" on the screen; "A" prints the same lines).
#include "listing/file_search.h"

#include <gtest/gtest.h>

#include "menu/listing_dialogues.h"
#include "menu/listing_test_support.h"
#include "support/store_builders.h"
#include "support/test_console.h"

namespace talvor {
namespace {

using Lines = std::vector<std::string>;

void add_entry(IndexStore& store, const char* name, const char* ext, const char* code, std::int16_t size_k = 1,
               std::uint8_t low = 0, std::uint8_t high = 0) {
  store.insert_entry(test::make_entry(store, name, ext, code, size_k, low, high));
}

// n entries FILE0001.DAT ... in directory A01.
void add_numbered(IndexStore& store, int n) {
  for (int i = 1; i <= n; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "FILE%04d", i);
    add_entry(store, name, "DAT", "A01");
  }
}

TEST(FileSearch, ListsMatchesInListOrderWithTheCount) {
  test::TestSession t("*.com\r\r");
  add_entry(t.store(), "README", "TXT", "A01");
  add_entry(t.store(), "COMMAND", "COM", "B02", 25);
  add_entry(t.store(), "COMMAND", "COM", "A01", 25, 246, 14);
  add_entry(t.store(), "FORMAT", "COM", "A01", 12, 37, 16);
  t.store().mark_saved();
  search_files_command(t.session());
  EXPECT_EQ(t.text(), (Lines{"", "Filespecificatie? *.com", "A01:COMMAND .COM   25K  22-Jul-1987",
                             "B02:COMMAND .COM   25K", "A01:FORMAT  .COM   12K   5-Jan-1988", "",
                             " totaal  files    3", "", "Filespecificatie?"}));
  EXPECT_TRUE(t.store().saved());
  EXPECT_EQ(t.keys_left(), 0u);
}

TEST(FileSearch, InvalidAndEmptyResultsAndSeveralSpecificationsFollowEachOther) {
  test::TestSession t("command\r*.xyz\ra01:*.*\r\r");
  add_entry(t.store(), "COMMAND", "COM", "A01", 25);
  search_files_command(t.session());
  EXPECT_EQ(t.text(), (Lines{"", "Filespecificatie? command", "", "Ongeldige filespecificatie", "",
                             "Filespecificatie? *.xyz", "", " totaal  files    0", "", "Filespecificatie? a01:*.*",
                             "A01:COMMAND .COM   25K", "", " totaal  files    1", "", "Filespecificatie?"}));
}

TEST(FileSearch, TwentyOneLinesFitBelowThePromptTwentyTwoPause) {
  // 19 entries + empty line + totals = 21 lines: no pause (no key for one either).
  {
    test::TestSession t("*.*\r\r");
    add_numbered(t.store(), 19);
    search_files_command(t.session());
    EXPECT_EQ(t.console().screen().clear_count(), 1u);
    // The next prompt scrolled the screen by one row.
    EXPECT_EQ(t.row(1), "Filespecificatie? *.*");
    EXPECT_EQ(t.row(22), " totaal  files   19");
  }
  // 20 entries: the pause comes before the totals line, which then stands on row 1.
  {
    test::TestSession t("*.*\r\r\r");
    add_numbered(t.store(), 20);
    search_files_command(t.session());
    EXPECT_EQ(t.console().screen().clear_count(), 2u);
    EXPECT_EQ(t.text(), (Lines{" totaal  files   20", "", "Filespecificatie?"}));
  }
}

TEST(FileSearch, EAtAPauseEndsTheSpecificationWithoutTotals) {
  test::TestSession t("*.*\re*.*\rE\r");
  add_numbered(t.store(), 30);
  search_files_command(t.session());
  // Each specification counts from the first line again: the second pauses at the same place.
  EXPECT_EQ(t.console().screen().row(), 25);
  Lines bottom;
  for (int r = 20; r <= 25; ++r) bottom.push_back(t.row(r));
  EXPECT_EQ(bottom, (Lines{"A01:FILE0021.DAT    1K", "", "<<RETURN om door te gaan, E voor einde >>E", "",
                             "Filespecificatie?", ""}));
  // What scrolled off included the first specification's pause and the next prompt.
  EXPECT_EQ(t.console().screen().clear_count(), 1u);
  EXPECT_EQ(t.keys_left(), 0u);
}

TEST(FileSearch, PrintedListingOfNoMatchesHasPageOne) {
  test::TestConsole console;
  IndexStore store;
  store.insert_entry(test::make_entry(store, "COMMAND", "COM", "A01", 25));
  test::CapturedOutput out(/*printing=*/true);
  Pager pager(console.console(), out);
  EXPECT_EQ(test::paged(pager, list_matching_files, store, compile_file_specification("*.EXE").pattern), 0);
  Lines expected = test::page_header(" 1");
  expected.insert(expected.end(), {"", " totaal  files    0"});
  EXPECT_EQ(out.lines, expected);
}

}  // namespace
}  // namespace talvor
