// Self-test of the pseudo-terminal harness, driven by standard programs.
#include "support/pty_session.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace {

using namespace std::chrono_literals;
using talvor::test::PtyOptions;
using talvor::test::PtySession;

PtyOptions shell_script(std::string script, PtyOptions options = {}) {
  options.args = {"-c", std::move(script)};
  return options;
}

// Builds the expected text of a whole row: the text, then spaces up to `columns`. `cells_used`
// counts screen cells, not bytes; for example, "é─中x" is 9 bytes but 5 cells, because 中 takes two,
// so 75 spaces follow it at 80 columns.
std::string padded(std::string text, std::size_t cells_used, int columns) {
  return text + std::string(static_cast<std::size_t>(columns) - cells_used, ' ');
}

// Counts this process's open descriptors on Linux. The iterator holds one of its own while
// counting, but it does so in both the before and after counts, so comparing them cancels it out.
std::size_t open_descriptors() {
  auto entries = std::filesystem::directory_iterator("/proc/self/fd");
  return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
}

TEST(PtySession, ReadsBackAddressedTextCellsAttributesAndCursor) {
  // Row 1: é (2 bytes), ─ (3 bytes), 中 (double width), x. Row 2: e + combining acute.
  PtySession session("/bin/sh", shell_script(
      "printf '\\033[2J\\033[3;5Hhello"
      "\\033[1;1H\\303\\251\\342\\224\\200\\344\\270\\255x"
      "\\033[2;1He\\314\\201"
      "\\033[5;1H\\033[7mR\\033[0m\\033[1;31mB\\033[0mC"
      "\\033[10;20H'"));
  // The checks run only after the child has exited, so the screen reflects the script's whole
  // output.
  int status = session.wait_exit();
  ASSERT_TRUE(WIFEXITED(status)) << session.screen_text();

  EXPECT_EQ(session.row(3), padded("    hello", 9, 80));
  EXPECT_EQ(session.row(1), padded("\u00e9\u2500\u4e2dx", 5, 80));
  EXPECT_EQ(session.row(2), padded("e\u0301", 1, 80));
  EXPECT_EQ(session.row(25), std::string(80, ' '));
  // Both `cursor` and `find_text` give (column, row), counted from 1. "\033[10;20H" therefore
  // reads back as (20, 10).
  EXPECT_EQ(session.cursor(), std::make_pair(20, 10));
  EXPECT_EQ(session.find_text("hello"), std::make_pair(5, 3));
  // é is column 1, ─ column 2, 中 columns 3 and 4, which puts x in column 5.
  EXPECT_EQ(session.find_text("x"), std::make_pair(5, 1));  // after the two-cell character
  EXPECT_FALSE(session.find_text("absent").has_value());

  // `cell` takes (column, row). The double-width 中 sits in column 3, and column 4 holds its second
  // half with empty text.
  EXPECT_EQ(session.cell(3, 1).width, 2);
  EXPECT_EQ(session.cell(4, 1).text, "");
  // In row 5, R is reversed in column 1, B is bold with palette index 1 (red) in column 2, and C
  // comes after a reset in column 3.
  EXPECT_TRUE(session.cell(1, 5).reverse);
  EXPECT_TRUE(session.cell(2, 5).bold);
  EXPECT_EQ(session.cell(2, 5).foreground.index, 1);
  EXPECT_FALSE(session.cell(3, 5).reverse);
  EXPECT_TRUE(session.cell(3, 5).foreground.is_default);
  // The default screen is 25 rows by 80 columns. Row 25 exists, while row 26 and column 81 are out
  // of range.
  EXPECT_THROW(session.row(26), std::out_of_range);
  EXPECT_THROW(session.cell(81, 1), std::out_of_range);
}

TEST(PtySession, ChildGetsWindowSizeTermEnvironmentAndDirectory) {
  struct Size {
    int rows, columns;
  };
  // Two different sizes show that rows and columns reach the child rather than a fixed default.
  for (Size size : {Size{25, 80}, Size{40, 132}}) {
    PtyOptions options;
    options.rows = size.rows;
    options.columns = size.columns;
    options.env = {{"GREETING", "hi there"}};
    options.working_directory = "/usr";
    PtySession session("sh", shell_script(
        "echo \"size=$(stty size) term=$TERM greeting=$GREETING dir=$(pwd)\"", options));
    ASSERT_TRUE(WIFEXITED(session.wait_exit())) << session.screen_text();
    std::string expected = "size=" + std::to_string(size.rows) + " " +
                           std::to_string(size.columns) +
                           " term=xterm greeting=hi there dir=/usr";
    EXPECT_EQ(session.row(1), padded(expected, expected.size(), size.columns))
        << session.screen_text();
  }
}

TEST(PtySession, WaitExitCollectsOutputUntilTheTerminalCloses) {
  // More output than the terminal buffers, then a background job that still holds the terminal
  // and writes after the shell itself has exited.
  PtySession session("/bin/sh", shell_script(
      "trap '' HUP; seq 1 20000; (sleep 0.1; echo late) & exit 0"));
  // Ignoring HUP keeps the background job alive after the shell exits, so "late" must still be
  // collected. The 20000 lines scroll the screen, leaving "20000" and "late" on the last two text
  // rows and the cursor on a blank row 25.
  ASSERT_TRUE(WIFEXITED(session.wait_exit()));
  EXPECT_EQ(session.row(23), padded("20000", 5, 80)) << session.screen_text();
  EXPECT_EQ(session.row(24), padded("late", 4, 80));
}

TEST(PtySession, AnswersACursorPositionQuery) {
  // The child blocks reading the reply; without an answer the text never appears.
  PtySession session("/bin/sh", shell_script(
      "stty -icanon -echo min 1 time 0; printf '\\033[5;10H\\033[6n'; "
      "reply=$(dd bs=32 count=1 2>/dev/null); printf '\\r\\nreply=%s\\n' \"$reply\" | tr '\\033' E"));
  // Non-canonical mode makes `dd` return the reply as soon as it arrives. `tr` turns ESC into E so
  // the reply prints as plain text.
  EXPECT_TRUE(session.wait_for_text("reply=E[5;10R")) << session.screen_text();
}

TEST(PtySession, SendsKeystrokesThroughTheLineDiscipline) {
  PtySession session("/bin/sh", shell_script("echo ready; read -r line; echo \"got:$line\""));
  ASSERT_TRUE(session.wait_for_text("ready")) << session.screen_text();
  session.send("abc\r");  // Enter is CR; the terminal's ICRNL turns it into a newline
  EXPECT_TRUE(session.wait_for_text("got:abc")) << session.screen_text();
  int status = session.wait_exit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Raw output keeps the bytes before emulation. The default output processing has turned echo's
  // newline into CR LF.
  EXPECT_NE(session.raw_output().find("got:abc\r\n"), std::string::npos);
}

TEST(PtySession, ReportsExitStatusAndTerminalModesLeftBehind) {
  struct Case {
    const char* script;
    int exit_code;  // -1: killed by `signal`
    int signal;
    bool sane;
  };
  for (const Case& c : {
           Case{"exit 3", 3, 0, true},
           Case{"kill -TERM $$", -1, SIGTERM, true},
           Case{"stty raw -echo; exit 0", 0, 0, false},
           Case{"stty -icanon; exit 0", 0, 0, false},
           Case{"stty raw -echo; stty sane", 0, 0, true},
       }) {
    SCOPED_TRACE(c.script);
    PtySession session("/bin/sh", shell_script(c.script));
    int status = session.wait_exit();
    // A negative `exit_code` selects the signal check instead of the exit status check.
    if (c.exit_code >= 0) {
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WEXITSTATUS(status), c.exit_code);
    } else {
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), c.signal);
    }
    EXPECT_EQ(session.terminal_is_sane(), c.sane);
  }
}

TEST(PtySession, GivesUpAtTheDeadlineAndKillsAChildStillRunning) {
  std::size_t descriptors_before = open_descriptors();
  pid_t pid;
  {
    PtySession session("/bin/sh", shell_script("echo started; exec sleep 1000"));
    ASSERT_TRUE(session.wait_for_text("started")) << session.screen_text();
    // A deadline that passes returns false from `wait_for_text` and -1 from `wait_exit`.
    EXPECT_FALSE(session.wait_for_text("never", 50ms));
    EXPECT_EQ(session.wait_exit(50ms), -1);
    // The pid is taken before the session leaves scope, because its destructor kills and reaps the
    // child.
    pid = session.pid();
  }
  // Killed and reaped: not even a zombie is left.
  EXPECT_EQ(kill(pid, 0), -1);
  // ESRCH means no process with that pid is left; a zombie would still accept `kill` with signal
  // 0.
  EXPECT_EQ(errno, ESRCH);
  EXPECT_EQ(open_descriptors(), descriptors_before);
}

TEST(PtySession, ReportsAProgramThatCannotStart) {
  std::size_t descriptors_before = open_descriptors();
  // Each failure, whether a missing path, a name not found on PATH or a bad working directory,
  // throws. The equal descriptor count shows that the failed starts close what they opened.
  EXPECT_THROW(PtySession("/nonexistent/program"), std::runtime_error);
  EXPECT_THROW(PtySession("no-such-program-on-path"), std::runtime_error);
  PtyOptions options;
  options.working_directory = "/nonexistent-directory";
  EXPECT_THROW(PtySession("/bin/true", options), std::runtime_error);
  EXPECT_EQ(open_descriptors(), descriptors_before);
}

}  // namespace
