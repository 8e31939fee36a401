// Help in the real program, in a pseudo-terminal: the shipped help text, found beside the
// program when the current folder has none.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/pty_session.h"

namespace talvor {
namespace {

using test::PtyOptions;
using test::PtySession;
using test::trimmed;


// The pages of the shipped help text: its CR LF lines, split at form-feed lines.
std::vector<std::vector<std::string>> shipped_pages() {
  // The file is read in binary mode so that the CR LF pairs stay in the text for the split below.
  std::ifstream in(std::filesystem::path(TALVOR_SOURCE_DIR) / "data" / "TALVOR.HLP", std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::vector<std::string>> pages(1);
  // Each step skips the two-byte CR LF. A last line without one ends at text.size(), and start
  // then moves past the end, which ends the loop.
  for (std::size_t start = 0, end; start < text.size(); start = end + 2) {
    end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // A line that begins with a form feed opens a new page and is not kept itself.
    if (!line.empty() && line[0] == '\f') {
      pages.emplace_back();
    } else {
      pages.back().push_back(trimmed(line));
    }
  }
  return pages;
}

TEST(HelpE2e, PagesThroughTheShippedHelpText) {
  // mkdtemp replaces the six X's in place and creates a fresh, empty folder.
  std::string pattern = (std::filesystem::temp_directory_path() / "talvor-help-e2e-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  PtyOptions options;
  options.working_directory = pattern;  // no help file here
  std::vector<std::vector<std::string>> pages = shipped_pages();
  // Two pages are compared whole and a third is reached, so at least three are needed.
  ASSERT_GE(pages.size(), 3u);
  const std::string pause = "<<RETURN om door te gaan, E voor einde >>";

  {
    PtySession pty(TALVOR_BINARY, options);
    ASSERT_TRUE(pty.wait_until([&] { return trimmed(pty.row(22)).rfind("  Keuze?", 0) == 0; })) << pty.screen_text();
    pty.send("h");
    ASSERT_TRUE(pty.wait_for_text("Plaats index disk en druk op RETURN ")) << pty.screen_text();
    EXPECT_EQ(trimmed(pty.row(2)), "Plaats index disk en druk op RETURN");
    pty.send("\r");
    for (std::size_t p = 0; p < 2; ++p) {
      // The wait is for both the pause line and this page's first line, so the rows of the
      // previous page are never compared.
      ASSERT_TRUE(pty.wait_until([&] { return trimmed(pty.row(24)) == pause && trimmed(pty.row(1)) == pages[p][0]; }))
          << pty.screen_text();
      for (int row = 1; row <= 22; ++row) {
        // Rows past the page's last line must be blank, and a page fills rows 1 to 22.
        std::string expected = static_cast<std::size_t>(row) <= pages[p].size() ? pages[p][row - 1] : "";
        EXPECT_EQ(trimmed(pty.row(row)), expected) << "page " << p + 1 << ", row " << row;
      }
      EXPECT_EQ(trimmed(pty.row(23)), "");
      pty.send("\r");
    }
    ASSERT_TRUE(pty.wait_until([&] { return trimmed(pty.row(1)) == pages[2][0]; })) << pty.screen_text();
    pty.send("e");
    ASSERT_TRUE(pty.wait_until([&] { return trimmed(pty.row(22)).rfind("  Keuze?", 0) == 0; })) << pty.screen_text();
    // Back at the menu, E ends the program with no question asked.
    pty.send("E");
    int status = pty.wait_exit();
    ASSERT_TRUE(WIFEXITED(status)) << pty.screen_text();
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(pty.terminal_is_sane());
  }
  // The session has closed with its scope before the folder is removed.
  std::filesystem::remove_all(pattern);
}

}  // namespace
}  // namespace talvor
