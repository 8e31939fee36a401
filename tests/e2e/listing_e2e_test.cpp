// Finding and printing in the real program, in a pseudo-terminal, on an index loaded at start.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/e2e_support.h"

namespace talvor {
namespace {

using test::menu_is_drawn;
using test::PtyOptions;
using test::PtySession;
using test::trimmed;

// Each test gets a fresh scratch folder holding DEMO.INX and starts the program there with the
// argument demo, so the start-up load has an index to read.
class ListingE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty path means the scratch folder could not be made; a fatal failure in SetUp skips the
    // test body.
    ASSERT_FALSE(folder_.empty());
    test::put_file(folder_ / "DEMO.INX", test::demo_index_bytes);
  }
  PtyOptions options() const {
    PtyOptions result;
    result.args = {"demo"};
    result.working_directory = folder_.string();
    return result;
  }
  // Passes the start-up load's pause and waits for the menu.
  void start(PtySession& pty) {
    ASSERT_TRUE(pty.wait_for_text("Index file gelezen")) << pty.screen_text();
    ASSERT_TRUE(pty.wait_for_text("Druk op RETURN ")) << pty.screen_text();
    pty.send("\r");
    ASSERT_TRUE(pty.wait_until([&] { return menu_is_drawn(pty); })) << pty.screen_text();
  }
  bool row_is(PtySession& pty, int row, const std::string& text) {
    return pty.wait_until([&] { return trimmed(pty.row(row)) == text; });
  }
  // Waits for the menu first, because E is only a command there, then expects exit status 0 and a
  // restored terminal.
  void end_program(PtySession& pty) {
    ASSERT_TRUE(pty.wait_until([&] { return menu_is_drawn(pty); })) << pty.screen_text();
    pty.send("E");
    int status = pty.wait_exit();
    ASSERT_TRUE(WIFEXITED(status)) << pty.screen_text();
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(pty.terminal_is_sane());
  }

  test::ScratchFolder scratch_{"talvor-listing-e2e"};
  // Initialised from scratch_, which works only because scratch_ is declared first and members are
  // built in declaration order.
  const std::filesystem::path folder_ = scratch_.path();
};

TEST_F(ListingE2e, FindWithAValidAnInvalidAndAnEmptySpecification) {
  PtySession pty(TALVOR_BINARY, options());
  start(pty);
  pty.send("F");
  ASSERT_TRUE(row_is(pty, 2, "Filespecificatie?")) << pty.screen_text();
  pty.send("*.exe\r");
  // The totals row shows the search has finished, so the rows above it can be read without
  // waiting.
  ASSERT_TRUE(row_is(pty, 5, " totaal  files    1")) << pty.screen_text();
  EXPECT_EQ(trimmed(pty.row(2)), "Filespecificatie? *.exe");
  EXPECT_EQ(trimmed(pty.row(3)), "A01:EDIT    .EXE   52K   2-Nov-1988");
  EXPECT_EQ(trimmed(pty.row(4)), "");
  EXPECT_EQ(trimmed(pty.row(7)), "Filespecificatie?");

  // edit is refused as a specification, and the prompt comes back two rows below the message.
  pty.send("edit\r");
  ASSERT_TRUE(row_is(pty, 9, "Ongeldige filespecificatie")) << pty.screen_text();
  ASSERT_TRUE(row_is(pty, 11, "Filespecificatie?")) << pty.screen_text();

  // The disk code before the colon keeps the search to disk B2.
  pty.send("b2:*.*\r");
  ASSERT_TRUE(row_is(pty, 14, " totaal  files    1")) << pty.screen_text();
  EXPECT_EQ(trimmed(pty.row(12)), "B2 :NOTES   .DOC    3K  20-Jan-1989");

  // An empty specification ends the search, and end_program then waits for the menu.
  pty.send("\r");
  end_program(pty);
}

TEST_F(ListingE2e, PrintTheDirectoryListingIntoAFile) {
  PtySession pty(TALVOR_BINARY, options());
  start(pty);
  pty.send("P");
  ASSERT_TRUE(row_is(pty, 2, "Print file?")) << pty.screen_text();
  pty.send("lijst.prn\r");
  ASSERT_TRUE(row_is(pty, 4, "Filespecificatie?")) << pty.screen_text();
  pty.send("*.*\r");
  ASSERT_TRUE(row_is(pty, 6, "Filespecificatie?")) << pty.screen_text();
  // An empty specification ends the listing, which is followed by a RETURN pause.
  pty.send("\r");
  ASSERT_TRUE(row_is(pty, 8, "Druk op RETURN")) << pty.screen_text();
  pty.send("\r");
  end_program(pty);

  // Read only after the program has exited, so the file is complete.
  std::ifstream in(folder_ / "lijst.prn", std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Each page starts with a form feed and the title padded by 52 spaces before the page number;
  // every line ends in CR LF.
  std::string header = "\f\r\n\r\nDirectory Index" + std::string(52, ' ') + "Pagina  1\r\n\r\n\r\n";
  EXPECT_EQ(bytes, header +
                       "Directory: A01 totaal  57K   2 files \r\nTekstverwerking\r\n\r\n"
                       "BRIEF   .TXT   5K : EDIT    .EXE  52K\r\n\r\n"
                       "Directory: B2  totaal   3K   1 files \r\nBackup januari\r\n\r\n"
                       "NOTES   .DOC   3K\r\n\r\n"
                       " totaal  files    3\r\n");
}

}  // namespace
}  // namespace talvor
