// The real program in a pseudo-terminal: the menu as the user sees it, the keys, the end.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <string>

#include "support/pty_session.h"

namespace talvor {
namespace {

using test::PtyOptions;
using test::PtySession;
using test::trimmed;


// trimmed keeps the two leading spaces, so they must match. The prompt on row 22 is taken as the
// sign that the menu is on screen.
bool menu_is_drawn(const PtySession& pty) { return trimmed(pty.row(22)) == "  Keuze?"; }

TEST(ProgramE2e, DrawsTheMenuAndEndsOnEWithExitCodeZero) {
  PtySession pty(TALVOR_BINARY);
  ASSERT_TRUE(pty.wait_until([&] { return menu_is_drawn(pty); })) << pty.screen_text();
  EXPECT_EQ(trimmed(pty.row(2)), "  T A L V O R V2.1                 directory  0  files    0");
  EXPECT_EQ(pty.row(4).substr(35, 8), "Index:  ");
  EXPECT_EQ(pty.row(4).substr(54, 8), "  Vrij: ");
  EXPECT_EQ(trimmed(pty.row(7)), "  F - Zoek op file                 L - Laad index");
  EXPECT_EQ(trimmed(pty.row(18)), "  W - Verwijder directory          H - Help");
  // The pair is column 10, row 22, just after "  Keuze? ", where the accepted key is echoed.
  EXPECT_EQ(pty.cursor(), std::make_pair(10, 22));

  // Keys the menu does not accept, including a three-byte escape sequence for an arrow, must leave
  // no echo. The check after the exit confirms this.
  pty.send("x7\x1b[A");  // ignored keys, an arrow among them
  pty.send("e");
  int status = pty.wait_exit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(trimmed(pty.row(22)), "  Keuze? E") << "only the accepted key was echoed";
  EXPECT_TRUE(pty.terminal_is_sane());
}

TEST(ProgramE2e, CtrlZEndsLikeE) {
  PtySession pty(TALVOR_BINARY);
  ASSERT_TRUE(pty.wait_until([&] { return menu_is_drawn(pty); })) << pty.screen_text();
  // Ctrl-Z arrives as the byte 0x1A. The normal exit with E echoed shows that the program reads it
  // as a key, not as a stop.
  pty.send("\x1a");
  int status = pty.wait_exit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(trimmed(pty.row(22)), "  Keuze? E");
  EXPECT_TRUE(pty.terminal_is_sane());
}

// Stopped from outside (kill -TSTP, as a job), the program gives the terminal back before it
// stops; continued, it takes raw mode again and draws the whole screen anew, and keys work.
TEST(ProgramE2e, AStopFromOutsideGivesTheTerminalBackAndAContinueTakesItAgain) {
  PtySession pty(TALVOR_BINARY);
  ASSERT_TRUE(pty.wait_until([&] { return menu_is_drawn(pty); })) << pty.screen_text();
  // A terminal in raw mode counts as not sane, so this confirms the program has taken it.
  EXPECT_FALSE(pty.terminal_is_sane());  // raw mode while it runs
  auto state = [&] {
    std::ifstream stat("/proc/" + std::to_string(pty.pid()) + "/stat");
    std::string pid, name, code;
    // The third field of /proc/PID/stat is the state letter, and T means stopped.
    stat >> pid >> name >> code;
    return code;
  };
  ::kill(pty.pid(), SIGTSTP);
  ASSERT_TRUE(pty.wait_until([&] { return state() == "T"; })) << state();
  EXPECT_TRUE(pty.terminal_is_sane());

  // The output length is recorded before the continue, so the search below only finds a
  // clear-screen written after SIGCONT.
  const std::size_t before = pty.raw_output().size();
  ::kill(pty.pid(), SIGCONT);
  // ESC [ 2 J is the ANSI sequence that erases the display, and it begins the full redraw.
  ASSERT_TRUE(pty.wait_until([&] { return pty.raw_output().find("\x1b[2J", before) != std::string::npos; }))
      << pty.raw_output().substr(before);
  ASSERT_TRUE(pty.wait_until([&] { return menu_is_drawn(pty); })) << pty.screen_text();
  EXPECT_FALSE(pty.terminal_is_sane());
  pty.send("e");
  const int status = pty.wait_exit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(pty.terminal_is_sane());
}

TEST(ProgramE2e, EndOfInputIsARuntimeErrorWithTheTerminalRestored) {
  PtyOptions options;
  // exec puts the program in the shell's place with standard input from /dev/null. Its first read
  // meets end of input, and its exit is the session's exit.
  options.args = {"-c", std::string("exec '") + TALVOR_BINARY + "' </dev/null"};
  PtySession pty("/bin/sh", options);
  ASSERT_TRUE(pty.wait_for_text("Runtime error 161")) << pty.screen_text();
  int status = pty.wait_exit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
  EXPECT_TRUE(pty.terminal_is_sane());
}

TEST(ProgramE2e, TerminalIsRestoredAfterSigterm) {
  PtySession pty(TALVOR_BINARY);
  ASSERT_TRUE(pty.wait_until([&] { return menu_is_drawn(pty); }));
  EXPECT_FALSE(pty.terminal_is_sane()) << "raw mode while running";
  ::kill(pty.pid(), SIGTERM);
  int status = pty.wait_exit();
  // The status must still show death by SIGTERM, yet the terminal must come back restored.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_TRUE(pty.terminal_is_sane());
}

TEST(ProgramE2e, TallTerminalKeepsTheScreenInTheTopRows) {
  PtyOptions options;
  options.rows = 40;
  options.columns = 100;
  PtySession pty(TALVOR_BINARY, options);
  ASSERT_TRUE(pty.wait_until([&] { return menu_is_drawn(pty); })) << pty.screen_text();
  // On a 40-row, 100-column terminal the cursor lands where it does on 80x24, so the screen stays
  // in the top-left corner.
  EXPECT_EQ(pty.cursor(), std::make_pair(10, 22));
  pty.send("e");
  ASSERT_TRUE(WIFEXITED(pty.wait_exit()));
}

TEST(ProgramE2e, SmallTerminalGetsAClearMessage) {
  PtyOptions options;
  options.rows = 20;
  PtySession pty(TALVOR_BINARY, options);
  // 20 rows is below the 24 needed, so the program names the minimum and exits non-zero with the
  // terminal restored.
  ASSERT_TRUE(pty.wait_for_text("minstens 80x24")) << pty.screen_text();
  int status = pty.wait_exit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
  EXPECT_TRUE(pty.terminal_is_sane());
}

}  // namespace
}  // namespace talvor
