/*
 * Tests the 80-by-25 Screen's cursor, wrapping, scrolling, clearing and clamped moves, and the
 * Console's line reading: every key is echoed, backspace edits, control keys are dropped, the
 * answer is cut to its limit, and running out of input raises a keyboard runtime error.
 */
#include "console/screen.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_console.h"

namespace talvor {
namespace {

TEST(Screen, WrapsAfterColumnEightyAndAnEightyCharacterLineTakesOneRow) {
  Screen screen;
  screen.write(std::string(80, 'a'));
  EXPECT_EQ(screen.row(), 1);
  EXPECT_EQ(screen.column(), 80);
  screen.line_end();  // no empty row behind a full line
  EXPECT_EQ(screen.row(), 2);
  // From row 2, column 1, 80 characters fill row 2 and the 81st wraps to row 3, leaving the cursor
  // at column 2.
  screen.write(std::string(81, 'b'));
  EXPECT_EQ(screen.row_text(2), std::string(80, 'b'));
  EXPECT_EQ(screen.row_text(3), "b");
  EXPECT_EQ(screen.column(), 2);
}

TEST(Screen, LineEndOnTheLastRowScrollsUp) {
  Screen screen;
  for (int i = 1; i <= 25; ++i) {
    screen.write("row " + std::to_string(i));
    if (i < 25) screen.line_end();
  }
  screen.line_end();
  EXPECT_EQ(screen.row_text(1), "row 2");
  EXPECT_EQ(screen.row_text(24), "row 25");
  EXPECT_EQ(screen.row_text(25), "");
  EXPECT_EQ(screen.row(), 25);
  EXPECT_EQ(screen.scroll_count(), 1u);
  // The first 80 fill row 25, and wrapping for the rest scrolls once, which moves "row 25" to row
  // 23.
  screen.write(std::string(160, 'x'));  // wrapping on the last row scrolls too
  EXPECT_EQ(screen.row_text(23), "row 25");
  EXPECT_EQ(screen.row_text(24), std::string(80, 'x'));
}

TEST(Screen, ClearBlanksAndHomesTheCursorAndMovesAreClamped) {
  Screen screen;
  screen.move_to(70, 12);
  screen.write("hello");
  // move_to takes the column first, so 69 spaces come before "hello".
  EXPECT_EQ(screen.row_text(12), std::string(69, ' ') + "hello");
  screen.clear();
  EXPECT_EQ(screen.row_text(12), "");
  EXPECT_EQ(screen.column(), 1);
  EXPECT_EQ(screen.row(), 1);
  // Column 0 is clamped to 1 and row 99 to 25.
  screen.move_to(0, 99);
  EXPECT_EQ(screen.column(), 1);
  EXPECT_EQ(screen.row(), 25);
}

TEST(Console, ReadLineEchoesEditsWithBackspaceAndCutsTheAnswer) {
  test::TestConsole t("ab\x08" "cdefg\r");
  t.console().show_text("Vraag? ");
  EXPECT_EQ(t.console().read_line(3), "acd");
  EXPECT_EQ(t.row(1), "Vraag? acdefg");  // everything typed is echoed; the answer is cut
  EXPECT_EQ(t.console().screen().row(), 2);
  EXPECT_EQ(t.console().screen().column(), 1);
}

TEST(Console, ReadLineDropsControlKeysAndBackspaceStopsAtTheAnswer) {
  // The backspace comes before any answer, so it erases nothing, and the other control bytes are
  // dropped.
  test::TestConsole t("\x08\x1b\x1a" "x\x03\r");
  t.console().show_text("? ");
  EXPECT_EQ(t.console().read_line(20), "x");
  EXPECT_EQ(t.row(1), "? x");
}

TEST(Console, EndOfInputIsAKeyboardRuntimeError) {
  test::TestConsole t("");
  try {
    t.console().get_key();
    FAIL() << "no runtime error";
  } catch (const test::RuntimeErrorRaised& raised) {
    EXPECT_EQ(raised.code, runtime_error_keyboard);
  }
}

}  // namespace
}  // namespace talvor
