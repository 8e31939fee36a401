/*
 * Drives the console dialogues (the J/n question, the continue-or-end pause, the two Enter-only
 * pauses and the no-access message) with a TestConsole fed a fixed key string. Each test checks
 * the returned key, the rows left on the screen and the cursor position, so the echo and the row
 * handling are pinned down along with the answer.
 */
#include "menu/dialogue.h"

#include <gtest/gtest.h>

#include "support/test_console.h"

namespace talvor {
namespace {

using Rows = std::vector<std::string>;

// One parameter set holds the keys typed and the letter ask_yes_no must return; keys before the
// accepted one must be ignored.
struct YesNoCase {
  const char* keys;
  char answer;
};

class AskYesNo : public testing::TestWithParam<YesNoCase> {};

TEST_P(AskYesNo, AcceptsOnlyJNAndEnterAndEchoesTheAnswer) {
  test::TestConsole t(GetParam().keys);
  t.console().show_text("Vraag");
  EXPECT_EQ(ask_yes_no(t.console(), "Stoppen "), GetParam().answer);
  EXPECT_EQ(t.text(), (Rows{"Vraag", std::string("Stoppen [J/n] ") + GetParam().answer}));
  EXPECT_EQ(t.console().screen().column(), 1);
  // Zero keys left shows that the question stops reading at the first accepted key.
  EXPECT_EQ(t.keys_left(), 0u);
}

// Enter alone gives the default J, and a capital N after ignored keys still answers N.
INSTANTIATE_TEST_SUITE_P(Keys, AskYesNo,
                         testing::Values(YesNoCase{"\r", 'J'}, YesNoCase{"j", 'J'}, YesNoCase{"J", 'J'},
                                         YesNoCase{"n", 'N'}, YesNoCase{"x\x1b 7N", 'N'},
                                         YesNoCase{"e\x1a" "q\r", 'J'}));

TEST(ContinueOrEnd, EnterClearsTheScreen) {
  test::TestConsole t("x\r");
  t.console().show_text("regel");
  EXPECT_EQ(continue_or_end(t.console()), enter_key);
  // Three blank rows and the cursor at row 1, column 1 show that Enter clears the screen instead
  // of scrolling it.
  EXPECT_EQ(t.rows(3), (Rows{"", "", ""}));
  EXPECT_EQ(t.console().screen().row(), 1);
  EXPECT_EQ(t.console().screen().column(), 1);
}

TEST(ContinueOrEnd, SmallEIsEchoedAsCapitalAndKeepsTheScreen) {
  test::TestConsole t("\x1b" "e");
  t.console().show_text("regel");
  t.console().line_end();
  EXPECT_EQ(continue_or_end(t.console()), 'E');
  // The prompt stands on row 3, one empty row below "regel", and the lowercase key comes back as
  // 'E' in both the echo and the result.
  EXPECT_EQ(t.rows(4), (Rows{"regel", "", "<<RETURN om door te gaan, E voor einde >>E", ""}));
  EXPECT_EQ(t.console().screen().row(), 4);
}

TEST(WaitForEnter, IgnoresEveryOtherKeyAndEmptyRowOnlyAtRowStart) {
  test::TestConsole t("jE\x1b \rq\r");
  t.console().show_text("Naam? ");
  press_return(t.console());  // in the middle of a row: no empty row
  t.console().show_text("klaar");
  t.console().line_end();
  insert_index_disk(t.console());  // at the start of a row: one empty row
  EXPECT_EQ(t.text(), (Rows{"Naam?", "Druk op RETURN", "klaar", "", "Plaats index disk en druk op RETURN"}));
  EXPECT_EQ(t.console().screen().row(), 6);
}

TEST(ReportNoAccess, ShowsTheMessageOnARowOfItsOwn) {
  test::TestConsole t;
  t.console().show_text("Index file? X");
  report_no_access(t.console());
  EXPECT_EQ(t.text(), (Rows{"Index file? X", "File niet te benaderen"}));
  EXPECT_EQ(t.console().screen().row(), 3);
}

}  // namespace
}  // namespace talvor
