// The screen in terminals of other sizes: output that scrolls stays readable, and on a terminal
// of 24 rows the visible rows follow the cursor down to row 25.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/e2e_support.h"

namespace talvor {
namespace {

namespace fs = std::filesystem;
using test::PtyOptions;
using test::PtySession;
using test::trimmed;


// A folder of 120 empty files: a scan listing of 30 rows, more than a screen.
class ManyFiles {
 public:
  ManyFiles() {
    for (int i = 0; i < 120; ++i) {
      int fd = ::open((path_ / ("F" + std::to_string(1000 + i) + ".TXT")).c_str(), O_CREAT | O_WRONLY, 0644);
      ::close(fd);
    }
  }
  std::string path() const { return path_.string(); }

 private:
  test::ScratchFolder scratch_{"talvor-e2e-many"};
  const fs::path path_ = scratch_.path();
};

class TerminalSizes : public testing::TestWithParam<int> {};

TEST_P(TerminalSizes, ScrollingOutputEndsOnTheLastScreenRowAndTheMenuReturnsWhole) {
  const int rows = GetParam();
  const int last_row = rows < 25 ? rows : 25;
  ManyFiles disk;
  PtyOptions options;
  options.rows = rows;
  options.env = {{"INDEX", disk.path()}};
  PtySession pty(TALVOR_BINARY, options);
  ASSERT_TRUE(pty.wait_for_text("Keuze?")) << pty.screen_text();

  pty.send("vA1\r\r");  // add directory A1, disk in place
  ASSERT_TRUE(pty.wait_for_text("Verwijder disk en druk op RETURN")) << pty.screen_text();
  EXPECT_EQ(trimmed(pty.row(last_row)), "Verwijder disk en druk op RETURN") << pty.screen_text();
  EXPECT_EQ(trimmed(pty.row(last_row - 2)), "120 files  totaal   0K");
  EXPECT_EQ(pty.cursor().second, last_row);
  for (int r = 26; r <= rows; ++r) EXPECT_EQ(trimmed(pty.row(r)), "") << "row " << r << " stays outside the screen";

  pty.send("\r");
  ASSERT_TRUE(pty.wait_for_text("Toevoegen aan index [J/n]")) << pty.screen_text();
  EXPECT_EQ(trimmed(pty.row(last_row)), "Toevoegen aan index [J/n]");
  pty.send("nn");  // not added, no further directory: back to the menu
  ASSERT_TRUE(pty.wait_until([&] { return trimmed(pty.row(22)) == "  Keuze?"; })) << pty.screen_text();
  EXPECT_EQ(trimmed(pty.row(2)).substr(0, 18), "  T A L V O R V2.1");
  EXPECT_EQ(trimmed(pty.row(23)), "");

  pty.send("e\r");  // the refused directory still marked the index as changed
  int status = pty.wait_exit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(pty.terminal_is_sane());
}

INSTANTIATE_TEST_SUITE_P(Rows, TerminalSizes, testing::Values(24, 25, 30));

TEST(TerminalResize, TheScreenIsDrawnAfreshInTheNewSize) {
  ManyFiles disk;
  PtyOptions options;
  options.rows = 24;
  options.env = {{"INDEX", disk.path()}};
  PtySession pty(TALVOR_BINARY, options);
  ASSERT_TRUE(pty.wait_for_text("Keuze?")) << pty.screen_text();

  pty.resize(40, 100);
  pty.send("x");  // an ignored key: the menu waits again and the screen is brought up to date
  ASSERT_TRUE(pty.wait_until([&] { return pty.cursor() == std::make_pair(10, 22); })) << pty.screen_text();
  EXPECT_EQ(trimmed(pty.row(2)).substr(0, 18), "  T A L V O R V2.1");
  EXPECT_EQ(trimmed(pty.row(22)), "  Keuze?");

  pty.send("vA1\r\r");  // the scan scrolls within the top 25 rows of the taller window
  ASSERT_TRUE(pty.wait_for_text("Verwijder disk en druk op RETURN")) << pty.screen_text();
  EXPECT_EQ(trimmed(pty.row(25)), "Verwijder disk en druk op RETURN") << pty.screen_text();
  for (int r = 26; r <= 40; ++r) EXPECT_EQ(trimmed(pty.row(r)), "") << "row " << r;

  pty.resize(24, 80);
  pty.send("x");  // ignored at the pause; the prompt on row 25 follows into the 24 rows
  ASSERT_TRUE(pty.wait_until([&] { return trimmed(pty.row(24)) == "Verwijder disk en druk op RETURN"; }))
      << pty.screen_text();
  EXPECT_EQ(trimmed(pty.row(22)), "120 files  totaal   0K");
}

// Too small a window while the program runs: a notice in the start-up refusal's words, and
// the screen back at once, without a key, when the window is large enough again.
TEST(TerminalResize, AWindowTooSmallShowsANoticeUntilItIsLargeEnough) {
  PtySession pty(TALVOR_BINARY);
  ASSERT_TRUE(pty.wait_until([&] { return pty.cursor() == std::make_pair(10, 22); })) << pty.screen_text();
  const std::pair<int, int> too_small[] = {{20, 70}, {23, 100}, {30, 79}};  // rows, columns
  for (auto [rows, columns] : too_small) {
    SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
    pty.resize(rows, columns);
    const std::string notice = "talvor: het venster is " + std::to_string(columns) + "x" + std::to_string(rows) +
                               "; talvor heeft minstens 80x24";
    ASSERT_TRUE(pty.wait_until([&] { return pty.row(1).rfind(notice, 0) == 0; })) << pty.screen_text();
    EXPECT_FALSE(pty.find_text("Keuze?")) << pty.screen_text();
  }
  pty.resize(25, 80);
  ASSERT_TRUE(pty.wait_until([&] { return pty.find_text("Keuze?") && pty.cursor() == std::make_pair(10, 22); }))
      << pty.screen_text();
  EXPECT_EQ(trimmed(pty.row(2)).substr(0, 18), "  T A L V O R V2.1");
  EXPECT_EQ(trimmed(pty.row(1)), "");
  pty.send("e");
  EXPECT_TRUE(WIFEXITED(pty.wait_exit()));
}

}  // namespace
}  // namespace talvor
