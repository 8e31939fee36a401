// The pager: screen pauses and printed page headers.
#include "menu/pager.h"

#include <gtest/gtest.h>

#include "menu/listing_test_support.h"
#include "support/test_console.h"

namespace talvor {
namespace {

using test::CapturedOutput;
using test::page_header;

// Writes lines "1", "2", ... through the pager until it says stop; returns how many it wrote.
int write_lines(Pager& pager, int lines) {
  for (int i = 1; i <= lines; ++i) {
    if (!pager.begin_listing_line()) return i - 1;
    pager.destination().write(std::to_string(i));
    pager.destination().end_line();
  }
  return lines;
}

TEST(Pager, ScreenPausesBeforeThe22ndLineThenAfterEvery22) {
  // No keys: a pause would end the test with a keyboard runtime error.
  for (int lines : {21, 22, 44, 45}) {
    int pauses = lines <= 21 ? 0 : 1 + (lines - 22) / 22;
    test::TestConsole console(std::string(static_cast<std::size_t>(pauses), '\r'));
    ScreenOutput screen(console.console());
    Pager pager(console.console(), screen);
    pager.start();
    EXPECT_EQ(write_lines(pager, lines), lines);
    EXPECT_EQ(console.keys_left(), 0u) << lines;
    EXPECT_EQ(console.console().screen().clear_count(), static_cast<unsigned>(pauses)) << lines;
  }
}

TEST(Pager, ScreenPauseLayout) {
  test::TestConsole console("x\r");
  // Where a listing starts: below the specification prompt on row 2.
  console.console().line_end();
  console.console().show_text("Filespecificatie? *.*");
  console.console().line_end();
  ScreenOutput screen(console.console());
  Pager pager(console.console(), screen);
  pager.start();
  ASSERT_EQ(write_lines(pager, 21), 21);
  EXPECT_EQ(console.row(23), "21");
  EXPECT_EQ(console.console().screen().row(), 24);
  // The pause drops "x" and clears the screen on Enter.
  ASSERT_TRUE(pager.begin_listing_line());
  EXPECT_EQ(pager.continue_key, '\r');
  EXPECT_EQ(console.console().screen().row(), 1);
  EXPECT_EQ(console.row(1), "");
  screen.write("22");
  screen.end_line();
  // 22 lines fill the cleared screen; the next pause stands on row 24.
  EXPECT_EQ(write_lines(pager, 21), 21);
  EXPECT_EQ(console.row(1), "22");
  EXPECT_EQ(console.row(22), "21");
  console.type("E");
  EXPECT_FALSE(pager.begin_listing_line());
  EXPECT_EQ(console.row(23), "");
  EXPECT_EQ(console.row(24), "<<RETURN om door te gaan, E voor einde >>E");
  EXPECT_EQ(pager.continue_key, 'E');
}

TEST(Pager, SmallEAtAPauseEndsTheListing) {
  test::TestConsole console("e");
  ScreenOutput screen(console.console());
  Pager pager(console.console(), screen);
  pager.start();
  EXPECT_EQ(write_lines(pager, 30), 21);
  // A new specification starts afresh.
  pager.start();
  EXPECT_EQ(pager.continue_key, ' ');
  EXPECT_EQ(write_lines(pager, 21), 21);
}

TEST(Pager, PrintedPagesHoldAHeaderAnd53Lines) {
  test::TestConsole console;  // no keys: printing never pauses
  CapturedOutput out(/*printing=*/true);
  Pager pager(console.console(), out);
  pager.start();
  ASSERT_EQ(write_lines(pager, 107), 107);

  std::vector<std::string> expected = page_header(" 1");
  for (int i = 1; i <= 53; ++i) expected.push_back(std::to_string(i));
  for (const auto& line : page_header(" 2")) expected.push_back(line);
  for (int i = 54; i <= 106; ++i) expected.push_back(std::to_string(i));
  for (const auto& line : page_header(" 3")) expected.push_back(line);
  expected.push_back("107");
  EXPECT_EQ(out.lines, expected);
  EXPECT_EQ(out.lines[2].size(), 76u);
  EXPECT_EQ(out.lines[2].find("Pagina"), 67u);  // column 68
}

TEST(Pager, PageNumbersRestartAndGrowPastTwoDigits) {
  test::TestConsole console;
  CapturedOutput out(true);
  Pager pager(console.console(), out);
  pager.start();
  ASSERT_EQ(write_lines(pager, 99 * 53 + 1), 99 * 53 + 1);
  std::vector<std::string> last_header(out.lines.end() - 6, out.lines.end() - 1);
  EXPECT_EQ(last_header, page_header("100"));

  out.lines.clear();
  pager.start();
  ASSERT_EQ(write_lines(pager, 1), 1);
  std::vector<std::string> expected = page_header(" 1");
  expected.push_back("1");
  EXPECT_EQ(out.lines, expected);
}

// A print of a few million entries runs past 32767 pages; the numbers go on counting.
TEST(Pager, PageNumbersGoPastSixteenBits) {
  test::TestConsole console;
  CapturedOutput out(true);
  Pager pager(console.console(), out);
  pager.start();
  pager.page_number = 32767;
  ASSERT_EQ(write_lines(pager, 1), 1);
  std::vector<std::string> expected = page_header("32768");
  expected.push_back("1");
  EXPECT_EQ(out.lines, expected);
}

TEST(Pager, ForcedNewPageStartsTheNextLineOnANewPage) {
  test::TestConsole console;
  CapturedOutput out(true);
  Pager pager(console.console(), out);
  pager.start();
  ASSERT_EQ(write_lines(pager, 2), 2);
  pager.force_new_page();
  ASSERT_EQ(write_lines(pager, 1), 1);
  EXPECT_EQ(out.lines.size(), 5u + 2u + 5u + 1u);
  EXPECT_EQ(out.lines[7], "\f");
  EXPECT_EQ(out.lines[9], page_header(" 2")[2]);
}

TEST(Pager, AskWritesAnEmptyLineThePromptAndTheEchoedAnswer) {
  test::TestConsole console("abc:defgh.exe\r");
  FileSpecification compiled = ask_file_specification(console.console());
  EXPECT_EQ(compiled.outcome, SpecificationOutcome::valid);
  EXPECT_EQ(compiled.pattern.view(), "DEFGH   EXEABC");
  EXPECT_EQ(console.row(1), "");
  EXPECT_EQ(console.row(2), "Filespecificatie? abc:defgh.exe");
  EXPECT_EQ(console.console().screen().row(), 3);
}

}  // namespace
}  // namespace talvor
