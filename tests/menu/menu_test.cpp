/*
 * Checks the main menu and main loop through a scripted test session: keys are queued before the
 * call, the program draws into an emulated screen, and each row is compared as text.
 * show_main_menu returns the chosen key in upper case and echoes it after the prompt on row 22.
 * main_loop puts its question on row 23 when the store is unsaved. at_column builds an expected
 * row whose second text starts at a given 1-based column.
 */
#include "menu/menu.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/store_builders.h"
#include "support/test_console.h"

namespace talvor {
namespace {

using testing::MatchesRegex;

// Pads left with spaces so text starts at the 1-based column; for column 36 and a 22-character
// left, 13 spaces follow and text sits at index 35. left must be shorter than column - 1.
std::string at_column(int column, const std::string& left, const std::string& text) {
  return left + std::string(static_cast<std::size_t>(column - 1) - left.size(), ' ') + text;
}

TEST(MainMenu, DrawsEveryItemInItsPlaceAndEchoesTheFoldedKey) {
  test::TestSession t("f");
  EXPECT_EQ(show_main_menu(t.session()), 'F');
  EXPECT_EQ(t.row(1), "");
  EXPECT_EQ(t.row(2), at_column(35, "  T A L V O R V2.1", " directory  0  files    0"));
  // The first 54 characters hold "Index:" at column 36 and an empty 11-space name field; the
  // free-memory figure varies, so it is matched by a pattern.
  EXPECT_EQ(t.row(4).substr(0, 54), at_column(36, "", "Index:  ") + std::string(11, ' '));
  EXPECT_THAT(t.row(4).substr(54), MatchesRegex("  Vrij: [0-9]+\\.[0-9]K"));
  EXPECT_EQ(t.row(7), at_column(36, "  F - Zoek op file", "L - Laad index"));
  EXPECT_EQ(t.row(9), at_column(36, "  D - Zoek op directory", "S - Voeg index toe"));
  EXPECT_EQ(t.row(11), at_column(36, "  A - Afdrukken file", "B - Bewaar index"));
  EXPECT_EQ(t.row(13), "  P - Afdrukken directory");
  EXPECT_EQ(t.row(16), at_column(36, "  V - Voeg directory toe", "E - Einde"));
  EXPECT_EQ(t.row(18), at_column(36, "  W - Verwijder directory", "H - Help"));
  for (int empty_row : {3, 5, 6, 8, 10, 12, 14, 15, 17, 19, 20, 21, 23, 24, 25}) EXPECT_EQ(t.row(empty_row), "");
  EXPECT_EQ(t.row(22), "  Keuze? F");
}

TEST(MainMenu, IgnoresKeysOutsideTheSetAndTakesCtrlZAsE) {
  // The literal is split so that \x08 does not take the following c as another hex digit. Each key
  // before Ctrl-Z (0x1a) is dropped without an echo, and Ctrl-Z counts as E.
  test::TestSession t("x1 \r\x1b\x08" "c\x1a");
  EXPECT_EQ(show_main_menu(t.session()), 'E');
  EXPECT_EQ(t.row(22), "  Keuze? E");
  EXPECT_EQ(t.row(23), "");
}

TEST(MainMenu, WideCountersPushTextRightAndALongIndexNameIsCoveredByTheMemoryField) {
  test::TestSession t("e");
  // count_loaded sets the two counters shown on row 2; a negative count is printed as is.
  t.store().count_loaded(100, -5);
  t.session().current_index_name = "ABCDEFGHIJKLMNOP.INX";
  show_main_menu(t.session());
  EXPECT_EQ(t.row(2).substr(34), " directory 100  files   -5");
  // The 20-character name is cut after 12 characters because the memory field starts at index 54.
  EXPECT_EQ(t.row(4).substr(35, 19), "Index: ABCDEFGHIJKL");
  EXPECT_EQ(t.row(4).substr(54, 8), "  Vrij: ");
}

TEST(MainMenu, CountersOfSevenDigitsStayWithinEightyColumns) {
  test::TestSession t("e");
  t.store().count_loaded(9999999, 9999999);
  show_main_menu(t.session());
  EXPECT_EQ(t.row(2), at_column(35, "  T A L V O R V2.1", " directory 9999999  files 9999999"));
  EXPECT_LE(t.row(2).size(), 80u);
}

TEST(MainLoop, EndsAtOnceWhenSaved) {
  test::TestSession t("ze");
  main_loop(t.session());
  EXPECT_EQ(t.keys_left(), 0u);
  EXPECT_EQ(t.row(23), "");
}

TEST(MainLoop, AsksBeforeEndingAnUnsavedIndexAndNGoesBackToTheMenu) {
  // E raises the question, n declines and returns to the menu, E asks again, and Enter takes the
  // default J.
  test::TestSession t("enE\r");
  test::mark_unsaved(t.store());
  main_loop(t.session());
  EXPECT_EQ(t.keys_left(), 0u);
  EXPECT_EQ(t.row(22), "  Keuze? E");
  EXPECT_EQ(t.row(23), "Index database veranderd, stoppen [J/n] J");
}

TEST(MainLoop, TheQuestionStandsBelowThePromptAndTheMenuIsRedrawnAfterN) {
  test::TestSession t("en");
  test::mark_unsaved(t.store());
  // Once the keys run out, the test keyboard throws RuntimeErrorRaised; catching it stops the loop
  // right after the redraw so the screen can be checked.
  try {
    main_loop(t.session());
    FAIL() << "the loop should wait for a key after the answer N";
  } catch (const test::RuntimeErrorRaised&) {
  }
  EXPECT_EQ(t.row(22), "  Keuze?") << "the menu was drawn afresh";
  EXPECT_EQ(t.row(23), "");
}

}  // namespace
}  // namespace talvor
