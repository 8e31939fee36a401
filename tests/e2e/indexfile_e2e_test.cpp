// The index file commands in the real program, in a pseudo-terminal: the start-up load, saving
// before the end, and a load that finds no file.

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

using test::demo_index_bytes;
using test::file_bytes;
using test::menu_is_drawn;
using test::PtyOptions;
using test::PtySession;
using test::trimmed;

// A scratch folder holding DEMO.INX, where the program runs.
class IndexFileE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.empty());
    test::put_file(folder_ / "DEMO.INX", demo_index_bytes);
  }
  PtyOptions options(std::vector<std::string> args = {}) const {
    PtyOptions result;
    result.args = std::move(args);
    result.working_directory = folder_.string();
    return result;
  }
  // Starts with "talvor demo" and passes the start-up pause.
  void start_with_demo(PtySession& pty) {
    ASSERT_TRUE(pty.wait_for_text("Druk op RETURN ")) << pty.screen_text();
    pty.send("\r");
    ASSERT_TRUE(pty.wait_until([&] { return menu_is_drawn(pty); })) << pty.screen_text();
  }
  void expect_clean_exit(PtySession& pty) {
    int status = pty.wait_exit();
    ASSERT_TRUE(WIFEXITED(status)) << pty.screen_text();
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(pty.terminal_is_sane());
  }

  test::ScratchFolder scratch_;
  const std::filesystem::path folder_ = scratch_.path();
};

TEST_F(IndexFileE2e, TheStartUpArgumentIsLoadedWithItsEchoAndNamedOnTheMenu) {
  PtySession pty(TALVOR_BINARY, options({"demo"}));
  ASSERT_TRUE(pty.wait_for_text("Druk op RETURN ")) << pty.screen_text();
  auto echo = pty.find_text("Directory: A01 totaal  57K 2 files ");
  ASSERT_TRUE(echo.has_value()) << pty.screen_text();
  int row = echo->second;
  EXPECT_EQ(trimmed(pty.row(row + 1)), "Tekstverwerking");
  EXPECT_EQ(trimmed(pty.row(row + 2)), "Directory: B2  totaal  3K 1 files");
  EXPECT_EQ(trimmed(pty.row(row + 3)), "Backup januari");
  EXPECT_EQ(trimmed(pty.row(row + 4)), "");
  EXPECT_EQ(trimmed(pty.row(row + 5)), "Index file gelezen");

  pty.send("\r");
  ASSERT_TRUE(pty.wait_until([&] { return menu_is_drawn(pty); })) << pty.screen_text();
  EXPECT_EQ(trimmed(pty.row(2)), "  T A L V O R V2.1                 directory  2  files    3");
  EXPECT_EQ(pty.row(4).substr(35, 15), "Index: DEMO.INX");
  pty.send("E");  // loaded means saved: no question
  expect_clean_exit(pty);
}

TEST_F(IndexFileE2e, SavingBeforeTheEndMeansNoQuestion) {
  PtySession pty(TALVOR_BINARY, options({"demo"}));
  start_with_demo(pty);
  // Merging the file again changes the index...
  pty.send("S\rdemo\r");
  ASSERT_TRUE(pty.wait_for_text("Aanwezige informatie overschreven")) << pty.screen_text();
  ASSERT_TRUE(pty.wait_for_text("Druk op RETURN ")) << pty.screen_text();
  pty.send("\r");
  ASSERT_TRUE(pty.wait_until([&] { return menu_is_drawn(pty); })) << pty.screen_text();
  // ...and saving it makes it saved again.
  pty.send("B\rkopie\r");
  ASSERT_TRUE(pty.wait_for_text("Index file geschreven")) << pty.screen_text();
  pty.send("\r");
  ASSERT_TRUE(pty.wait_until([&] { return menu_is_drawn(pty); })) << pty.screen_text();
  EXPECT_EQ(pty.row(4).substr(35, 15), "Index: DEMO.INX") << "saving keeps the index name";
  pty.send("E");
  expect_clean_exit(pty);
  EXPECT_FALSE(pty.find_text("stoppen").has_value()) << pty.screen_text();
  EXPECT_EQ(file_bytes(folder_ / "KOPIE.INX"), demo_index_bytes);
}

// A file edited on Linux: LF line ends and an empty line at the end. It loads as the CR LF file.
TEST_F(IndexFileE2e, AnIndexWithLinuxLineEndsLoadsWhole) {
  std::string lf_bytes;
  for (char c : demo_index_bytes)
    if (c != '\r') lf_bytes += c;
  std::ofstream(folder_ / "LINUX.INX", std::ios::binary) << lf_bytes << "\n";
  PtySession pty(TALVOR_BINARY, options({"linux"}));
  ASSERT_TRUE(pty.wait_for_text("Index file gelezen")) << pty.screen_text();
  EXPECT_TRUE(pty.find_text("Directory: B2  totaal  3K 1 files ").has_value()) << pty.screen_text();
  pty.send("\r");
  ASSERT_TRUE(pty.wait_until([&] { return menu_is_drawn(pty); })) << pty.screen_text();
  EXPECT_EQ(trimmed(pty.row(2)), "  T A L V O R V2.1                 directory  2  files    3");
  pty.send("B\rkopie\r");  // saved again, it is the CR LF file byte for byte
  ASSERT_TRUE(pty.wait_for_text("Index file geschreven")) << pty.screen_text();
  pty.send("\rE");
  expect_clean_exit(pty);
  EXPECT_EQ(file_bytes(folder_ / "KOPIE.INX"), demo_index_bytes);
}

// "L" that loads nothing keeps the changed index: the menu still counts it, and "E" asks.
TEST_F(IndexFileE2e, ALoadThatLoadsNothingKeepsTheChangedIndex) {
  PtySession pty(TALVOR_BINARY, options({"demo"}));
  start_with_demo(pty);
  pty.send("S\rdemo\r");  // a change: the index is no longer saved
  ASSERT_TRUE(pty.wait_for_text("Druk op RETURN ")) << pty.screen_text();
  pty.send("\r");
  ASSERT_TRUE(pty.wait_until([&] { return menu_is_drawn(pty); })) << pty.screen_text();

  pty.send("L\rnergens\r");
  ASSERT_TRUE(pty.wait_for_text("File niet te benaderen")) << pty.screen_text();
  ASSERT_TRUE(pty.wait_for_text("Druk op RETURN ")) << pty.screen_text();
  pty.send("\r");
  ASSERT_TRUE(pty.wait_until([&] { return menu_is_drawn(pty); })) << pty.screen_text();
  EXPECT_EQ(trimmed(pty.row(2)), "  T A L V O R V2.1                 directory  2  files    3");
  EXPECT_EQ(pty.row(4).substr(35, 15), "Index: DEMO.INX");

  pty.send("L\r\r");  // cancelled at the name
  ASSERT_TRUE(pty.wait_until([&] { return menu_is_drawn(pty) && !pty.find_text("Index file?").has_value(); }))
      << pty.screen_text();
  EXPECT_EQ(trimmed(pty.row(2)), "  T A L V O R V2.1                 directory  2  files    3");
  pty.send("E");
  ASSERT_TRUE(pty.wait_for_text("Index database veranderd, stoppen")) << pty.screen_text();
  pty.send("J");
  expect_clean_exit(pty);
}

}  // namespace
}  // namespace talvor
