/*
 * Tests the 80 by 25 Screen (wrapping, scrolling at the bottom, clearing and clamped cursor moves)
 * and Console on top of it. The Console tests cover line editing with echo, end of input turning
 * into a keyboard runtime error through TestConsole's throwing handler, and what StreamDisplay
 * writes to a pipe when a screen is drawn with cursor moves.
 */
#include "terminal/screen.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "terminal/displays.h"
#include "support/test_console.h"

namespace talvor {
namespace {

TEST(Screen, WrapsAfterColumnEightyAndAnEightyCharacterLineTakesOneRow) {
  Screen screen;
  screen.write(std::string(80, 'a'));
  EXPECT_EQ(screen.row(), 1);
  // The 80th character leaves the cursor at column 80 on the same row instead of wrapping at once.
  EXPECT_EQ(screen.column(), 80);
  screen.line_end();  // no empty row behind a full line
  EXPECT_EQ(screen.row(), 2);
  screen.write(std::string(81, 'b'));
  EXPECT_EQ(screen.row_text(2), std::string(80, 'b'));
  EXPECT_EQ(screen.row_text(3), "b");
  // 81 characters fill row 2, and the 81st wraps to row 3 column 1, leaving the cursor at column
  // 2.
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
  // The first 80 characters fill row 25 and the 81st wraps, which scrolls a second time. That
  // moves "row 25" up to row 23 and the first run of 80 to row 24.
  screen.write(std::string(160, 'x'));  // wrapping on the last row scrolls too
  EXPECT_EQ(screen.row_text(23), "row 25");
  EXPECT_EQ(screen.row_text(24), std::string(80, 'x'));
}

TEST(Screen, ClearBlanksAndHomesTheCursorAndMovesAreClamped) {
  Screen screen;
  // The arguments are column then row, so "hello" starts at column 70 after 69 blanks.
  screen.move_to(70, 12);
  screen.write("hello");
  EXPECT_EQ(screen.row_text(12), std::string(69, ' ') + "hello");
  screen.clear();
  EXPECT_EQ(screen.row_text(12), "");
  EXPECT_EQ(screen.column(), 1);
  EXPECT_EQ(screen.row(), 1);
  // Column 0 is raised to 1 and row 99 is lowered to 25.
  screen.move_to(0, 99);
  EXPECT_EQ(screen.column(), 1);
  EXPECT_EQ(screen.row(), 25);
}

TEST(Console, ReadLineEchoesEditsWithBackspaceAndCutsTheAnswer) {
  // Backspace removes the typed 'b'. Of "acdefg", only three characters fit the answer length.
  test::TestConsole t("ab\x08" "cdefg\r");
  t.console().show_text("Vraag? ");
  EXPECT_EQ(t.console().read_line(3), "acd");
  EXPECT_EQ(t.row(1), "Vraag? acdefg");  // everything typed is echoed; the answer is cut
  EXPECT_EQ(t.console().screen().row(), 2);
  EXPECT_EQ(t.console().screen().column(), 1);
}

TEST(Console, ReadLineDropsControlKeysAndBackspaceStopsAtTheAnswer) {
  // Backspace with an empty answer leaves the prompt alone, and Escape, Ctrl-Z and Ctrl-C are not
  // added to the answer.
  test::TestConsole t("\x08\x1b\x1a" "x\x03\r");
  t.console().show_text("? ");
  EXPECT_EQ(t.console().read_line(20), "x");
  EXPECT_EQ(t.row(1), "? x");
}

TEST(Console, EndOfInputIsAKeyboardRuntimeError) {
  // An empty script makes get_key reach end of input, so the handler throws instead of ending the
  // program.
  test::TestConsole t("");
  try {
    t.console().get_key();
    FAIL() << "no runtime error";
  } catch (const test::RuntimeErrorRaised& raised) {
    EXPECT_EQ(raised.code, runtime_error_keyboard);
  }
}

// Plain output through a pipe: what a scripted run writes to standard output.
class PlainOutput : public testing::Test {
 protected:
  // The read end is non-blocking, so written() stops when the pipe is drained instead of waiting
  // for more.
  void SetUp() override { ASSERT_EQ(::pipe2(fds_, O_NONBLOCK), 0); }
  void TearDown() override {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  std::string written() {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds_[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    return text;
  }
  // A screen drawn by cursor moves, as the menu is, waiting for a key.
  static void draw_menu(Console& console) {
    console.clear();
    console.move_to(3, 2);
    console.show_text("MENU");
    console.move_to(1, 4);
    console.show_text("  Keuze? ");
  }

  int fds_[2] = {-1, -1};
  CodePage code_page_{850};
};

TEST_F(PlainOutput, AScreenDrawnByMovesIsWrittenWholeEachTimeItIsDrawnAgain) {
  StreamDisplay display(fds_[1], code_page_);
  // Only 'x' and 'f' are consumed before the final 'e'. The test itself shows the upper-case
  // letters that the menu would echo.
  ScriptedKeys keys("xfe");
  Console console(keys, &display);
  draw_menu(console);
  console.get_key();
  console.move_to(1, 4);  // an ignored key: the prompt again, nothing new to show
  console.show_text("  Keuze? ");
  console.get_key();
  console.show_text("F");
  console.line_end();
  console.show_text("Filespecificatie? ");
  console.line_end();
  draw_menu(console);  // the command ended: the menu is drawn afresh
  console.get_key();
  console.show_text("E");
  console.flush();
  // The menu appears twice because it was drawn again after the command ended. The repeated prompt
  // after the ignored 'x' added nothing, because the screen did not change.
  EXPECT_EQ(written(), "\n  MENU\n\n  Keuze? F\nFilespecificatie? \n\n  MENU\n\n  Keuze? E");
}

}  // namespace
}  // namespace talvor
