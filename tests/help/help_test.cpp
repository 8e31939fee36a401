// The help viewer: pages of 22 rows, form-feed lines as page breaks, and where the file is found.
#include "help/help_viewer.h"

#include <gtest/gtest.h>

#include "menu/help_command.h"
#include "listing/file_pattern.h"
#include "menu/listing_test_support.h"
#include "support/store_builders.h"
#include "support/test_console.h"

namespace talvor {
namespace {

using Lines = std::vector<std::string>;
using test::RuntimeErrorRaised;

const std::string pause_text = "<<RETURN om door te gaan, E voor einde >>";

// Lines "1" to "n", each ended by CR LF.
std::string numbered_lines(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) text += std::to_string(i) + "\r\n";
  return text;
}

// The 25 rows of a help page showing `shown` (rows 1-22), the pause on row 24.
Lines page(Lines shown) {
  shown.resize(help_page_rows);
  shown.insert(shown.end(), {"", pause_text, ""});
  return shown;
}

TEST(Help, EmptyFilesReturnAtOnceWithoutAPause) {
  for (std::string bytes : {std::string(), std::string("\x1A" "after the end\r\n")}) {
    test::TempFolder folder;
    test::write_bytes("TALVOR.HLP", bytes);
    test::TestConsole console("\r");
    run_help(console.console(), {});
    EXPECT_EQ(console.text(), Lines{});
    EXPECT_EQ(console.console().screen().clear_count(), 2u);  // before and after the disk pause
  }
}

TEST(Help, PagesOf22Rows) {
  struct PageCase {
    const char* what;
    std::string bytes;
    int pauses;       // Enter keys given before the page that is looked at
    Lines shown;      // rows 1-22 of that page
    bool last_page;   // Enter at its pause ends the command
  };
  Lines first22;
  for (int i = 1; i <= 22; ++i) first22.push_back(std::to_string(i));
  std::string hundred(100, 'x');
  hundred.replace(80, 1, "Y");
  const PageCase cases[] = {
      {"22 lines", numbered_lines(22), 0, first22, true},
      {"23 lines, page 1", numbered_lines(23), 0, first22, false},
      {"23 lines, page 2", numbered_lines(23), 1, {"23"}, true},
      {"page break first", "\f\r\nA\r\n", 0, {}, false},
      {"after a page break", "\f\r\nA\r\n", 1, {"A"}, true},
      {"page break after 22 lines", numbered_lines(22) + "\fnot shown\r\n", 1, {}, true},
      {"five lines", numbered_lines(5), 0, {"1", "2", "3", "4", "5"}, true},
      {"five lines, no line end", "1\r\n2\r\n3\r\n4\r\n5", 0, {"1", "2", "3", "4", "5"}, true},
      {"five lines and Ctrl-Z", numbered_lines(5) + "\x1A" "6\r\n", 0, {"1", "2", "3", "4", "5"}, true},
      {"CR without LF", "1\r2\r", 0, {"1", "2"}, true},
      {"LF without CR", "1\n\n2\n", 0, {"1", "", "2"}, true},
      {"long line", hundred + "\r\nnext\r\n", 0, {std::string(80, 'x'), "next"}, true},
      {"empty last line", "a\r\n\r\n", 0, {"a"}, true},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempFolder folder;
    test::write_bytes("TALVOR.HLP", c.bytes);
    // The disk pause, then the Enter keys before the page; the keys run out at its pause.
    test::TestConsole console("\r" + std::string(static_cast<std::size_t>(c.pauses), '\r'));
    EXPECT_THROW(run_help(console.console(), {}), RuntimeErrorRaised);
    EXPECT_EQ(console.rows(), page(c.shown));
    EXPECT_EQ(console.console().screen().column(), static_cast<int>(pause_text.size()) + 1);

    // With one more Enter the command ends after that page, or shows another.
    test::TestConsole again("\r" + std::string(static_cast<std::size_t>(c.pauses) + 1, '\r'));
    bool finished = true;
    try {
      run_help(again.console(), {});
    } catch (const RuntimeErrorRaised&) {
      finished = false;
    }
    EXPECT_EQ(finished, c.last_page);
  }
}

TEST(Help, EAtAPauseEndsTheCommand) {
  for (const char* key : {"E", "e"}) {
    test::TempFolder folder;
    test::write_bytes("TALVOR.HLP", numbered_lines(60));
    test::TestConsole console(std::string("\r") + key);
    run_help(console.console(), {});
    EXPECT_EQ(console.text(), Lines{});
    EXPECT_EQ(console.keys_left(), 0u);
  }
}

TEST(Help, FileNotThereAndNotInstalledIsReported) {
  test::TempFolder folder;
  test::TestConsole console("\r\r");
  run_help(console.console(), {"/nonexistent/TALVOR.HLP"});
  EXPECT_EQ(console.text(), (Lines{"", "File niet te benaderen", "", "Druk op RETURN"}));
  EXPECT_EQ(console.keys_left(), 0u);
}

TEST(Help, HelpFileThatCannotBeOpenedOrReadIsReportedWithoutFallingBack) {
  test::TempFolder installed;
  std::filesystem::path copy = installed.path() / "installed-copy-of-the-help-text.HLP";
  test::write_bytes(copy, "INSTALLED\r\n");
  for (bool unreadable : {false, true}) {
    test::TempFolder folder;
    if (unreadable) {
      // Reading process memory at offset 0 fails with an input/output error.
      std::filesystem::create_symlink("/proc/self/mem", "TALVOR.HLP");
    } else {
      std::filesystem::create_directory("TALVOR.HLP");
    }
    test::TestConsole console("\r\r");
    run_help(console.console(), {copy.string()});
    EXPECT_EQ(console.text(), (Lines{"", "File niet te benaderen", "", "Druk op RETURN"})) << unreadable;
    EXPECT_EQ(console.keys_left(), 0u);
  }
}

TEST(Help, TheCurrentFolderComesFirstThenTheInstalledCopy) {
  test::TempFolder installed;
  // Longer than a file name may be: opened all the same.
  std::filesystem::path copy = installed.path() / "installed-copy-of-the-help-text.HLP";
  test::write_bytes(copy, "INSTALLED\r\n");
  test::TempFolder folder;
  {
    test::TestConsole console("\r");
    EXPECT_THROW(run_help(console.console(), {"/nonexistent/TALVOR.HLP", copy.string()}), RuntimeErrorRaised);
    EXPECT_EQ(console.row(1), "INSTALLED");
  }
  test::write_bytes("talvor.hlp", "HERE\r\n");  // names match without regard to case
  {
    test::TestConsole console("\r");
    EXPECT_THROW(run_help(console.console(), {copy.string()}), RuntimeErrorRaised);
    EXPECT_EQ(console.row(1), "HERE");
  }
}

TEST(Help, ShowsTheShippedHelpTextInstalledBesideTheProgram) {
  test::TempFolder folder;  // no help file here
  test::TestSession t("\r");
  EXPECT_THROW(help_command(t.session()), RuntimeErrorRaised);
  EXPECT_NE(t.row(1).find("T A L V O R"), std::string::npos) << t.row(1);
  EXPECT_EQ(t.row(24), pause_text);
}

TEST(Help, TheShippedHelpTextFitsItsPages) {
  std::string text = test::read_bytes(std::filesystem::path(TALVOR_SOURCE_DIR) / "data" / "TALVOR.HLP");
  ASSERT_FALSE(text.empty());
  // CR LF lines of at most 80 characters, pages of at most 21 rows: a page of 22 rows would be
  // followed by an empty page at its page break.
  int rows = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "no CR LF after byte " << start;
    std::string line = text.substr(start, end - start);
    EXPECT_LE(line.size(), help_line_length) << line;
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    if (!line.empty() && line[0] == '\f') {
      rows = 0;
    } else {
      EXPECT_LT(++rows, help_page_rows) << line;
    }
    start = end + 2;
  }
  for (const char* topic : {"INDEX", "talvor DISKS", "*.EXE", "A0*:*.EXE", "F - ", "D - ", "A - ", "P - ", "V - ",
                            "W - ", "L - ", "S - ", "B - ", "E - ", "H - "})
    EXPECT_NE(text.find(topic), std::string::npos) << topic;
}

// The examples of the file specification page, each as it stands in the shipped text, with
// keys ("CODE:NAME.EXT") that it must select and keys that it must not.
TEST(Help, TheShippedExamplesSelectWhatTheySay) {
  struct ExampleCase {
    const char* line;
    std::vector<const char*> selected;
    std::vector<const char*> not_selected;
  };
  const ExampleCase cases[] = {
      {"  *.*           alle files", {"A01:BRIEF.TXT", "B2:X."}, {}},
      {"  *.EXE         alle files met de extensie EXE", {"A01:EDIT.EXE"}, {"A01:EDIT.COM", "A01:EDIT.EX"}},
      {"  READ*.*       alle files waarvan de naam met READ begint", {"A01:READ.ME", "A01:README.TXT"},
       {"A01:XREAD.ME"}},
      {"  COMMAND.COM   precies de file COMMAND.COM", {"A01:COMMAND.COM", "B02:COMMAND.COM"},
       {"A01:COMMANDS.COM", "A01:COMMAND.CO"}},
      // A dot with nothing after it means every extension, not none.
      {"  BRIEF.        alle files met de naam BRIEF", {"A01:BRIEF.", "A01:BRIEF.TXT"}, {"A01:BRIEFJE.TXT"}},
      {"  A01:          alle files van directory A01", {"A01:X.Y", "A01:BRIEF."}, {"A02:X.Y"}},
      {"  A01:*.TXT     alle TXT-files van directory A01", {"A01:X.TXT"}, {"A02:X.TXT", "A01:X.DOC"}},
      {"  A0*:*.EXE     de EXE-files van alle directories waarvan de code met A0 begint",
       {"A01:X.EXE", "A0:X.EXE"}, {"B01:X.EXE", "A01:X.COM"}},
      {"  A?1:*.*       alle files van de directories A01, A11, AB1 enz.", {"A01:X.Y", "A11:X.Y", "AB1:X.Y"},
       {"A02:X.Y"}},
  };
  std::string text = test::read_bytes(std::filesystem::path(TALVOR_SOURCE_DIR) / "data" / "TALVOR.HLP");
  IndexStore store;
  auto selects = [&](const FilePattern& pattern, std::string_view key) {
    std::size_t colon = key.find(':');
    std::size_t dot = key.find('.', colon);
    FileEntry* entry = test::make_entry(store, key.substr(colon + 1, dot - colon - 1), key.substr(dot + 1),
                                        key.substr(0, colon));
    bool selected = entry_matches(pattern, *entry);
    store.release_entry(entry);
    return selected;
  };
  for (const ExampleCase& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_NE(text.find(std::string(c.line) + "\r\n"), std::string::npos);
    std::string_view line = c.line;
    std::string answer(line.substr(2, line.find(' ', 2) - 2));
    FileSpecification compiled = compile_file_specification(answer);
    ASSERT_EQ(compiled.outcome, SpecificationOutcome::valid);
    for (const char* key : c.selected) EXPECT_TRUE(selects(compiled.pattern, key)) << key;
    for (const char* key : c.not_selected) EXPECT_FALSE(selects(compiled.pattern, key)) << key;
  }
}

}  // namespace
}  // namespace talvor
