// The print command: "A" and "P" write the listings into a file named by the user.
#include <gtest/gtest.h>

#include "menu/listing_dialogues.h"
#include "menu/listing_test_support.h"
#include "support/store_builders.h"
#include "support/test_console.h"

namespace talvor {
namespace {

using Lines = std::vector<std::string>;

// 15 characters, 52 spaces and "Pagina  1" make 76 characters, which the first test checks.
const std::string title_one = "Directory Index" + std::string(52, ' ') + "Pagina  1";
// Each printed page opens with a form feed and a blank line, then the title and two blank lines,
// every line ended by CR LF.
const std::string page_one = "\f\r\n\r\n" + title_one + "\r\n\r\n\r\n";

// One directory A01 with two entries, marked saved so the tests can show that printing leaves the
// saved flag as it was.
void add_example(IndexStore& store) {
  ASSERT_EQ(store.insert_directory(test::make_directory(store, "A01", "Systeem", 26, 2)), DirectoryInsert::inserted);
  store.insert_entry(test::make_entry(store, "COMMAND", "COM", "A01", 25, 246, 14));
  store.insert_entry(test::make_entry(store, "CONFIG", "SYS", "A01", 1));
  store.mark_saved();
}

TEST(PrintCommand, FileSearchIntoAFileWithPageHeaders) {
  test::TempFolder folder;
  // Keys in order: the file name, one specification, an empty specification that ends the listing,
  // and Enter for the closing pause.
  test::TestSession t("out.prn\r*.com\r\r\r");
  add_example(t.store());
  print_command(t.session(), 'A');
  EXPECT_EQ(test::read_bytes("out.prn"),
            page_one + "A01:COMMAND .COM   25K  22-Jul-1987\r\n\r\n totaal  files    1\r\n");
  EXPECT_EQ(title_one.size(), 76u);
  // Only the dialogue is on the screen.
  EXPECT_EQ(t.text(), (Lines{"", "Print file? out.prn", "", "Filespecificatie? *.com", "", "Filespecificatie?", "",
                             "Druk op RETURN"}));
  EXPECT_TRUE(t.store().saved());
  EXPECT_EQ(t.keys_left(), 0u);
}

TEST(PrintCommand, EverySpecificationStartsAtPageOneAndInvalidOnesStayOnTheScreen) {
  test::TempFolder folder;
  // A01: and *.EXE each give a listing that starts again at page one; A01 without a colon is
  // rejected and appears only on the screen.
  test::TestSession t("Out.Prn\rA01:\rA01\r*.EXE\r\r\r");
  add_example(t.store());
  print_command(t.session(), 'P');
  EXPECT_EQ(test::read_bytes("Out.Prn"),
            page_one + "Directory: A01 totaal  26K   2 files \r\nSysteem\r\n\r\n"
                       "COMMAND .COM  25K : CONFIG  .SYS   1K\r\n\r\n totaal  files    2\r\n" +
                page_one + "Directory: A01 totaal  26K   2 files \r\nSysteem\r\n\r\n totaal  files    0\r\n");
  EXPECT_EQ(t.text(), (Lines{"", "Print file? Out.Prn", "", "Filespecificatie? A01:", "", "Filespecificatie? A01", "",
                             "Ongeldige filespecificatie", "", "Filespecificatie? *.EXE", "", "Filespecificatie?", "",
                             "Druk op RETURN"}));
}

TEST(PrintCommand, AnEmptyFirstSpecificationLeavesAnEmptyFileInPlaceOfAnOldOne) {
  test::TempFolder folder;
  test::write_bytes("OLD.PRN", "earlier contents\r\n");
  // An empty specification follows the name at once, yet the existing file is still opened afresh
  // and left empty.
  test::TestSession t("OLD.PRN\r\r\r");
  add_example(t.store());
  print_command(t.session(), 'A');
  EXPECT_TRUE(std::filesystem::exists("OLD.PRN"));
  EXPECT_EQ(test::read_bytes("OLD.PRN"), "");
}

TEST(PrintCommand, AnEmptyNameCreatesNothing) {
  test::TempFolder folder;
  // An empty name, then Enter for the pause; no file is opened.
  test::TestSession t("\r\r");
  print_command(t.session(), 'P');
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
  EXPECT_EQ(t.text(), (Lines{"", "Print file?", "", "Druk op RETURN"}));
}

TEST(PrintCommand, AFileThatCannotBeCreatedIsReportedBelowTheAnswer) {
  test::TempFolder folder;
  // The folder nomap does not exist in the temporary folder, so the file cannot be created.
  test::TestSession t("nomap/out.prn\r\r");
  add_example(t.store());
  print_command(t.session(), 'A');
  EXPECT_EQ(t.text(), (Lines{"", "Print file? nomap/out.prn", "File niet te benaderen", "", "Druk op RETURN"}));
  EXPECT_EQ(t.keys_left(), 0u);
}

// A full device: the failure is reported and the command returns to the menu; the program goes
// on with its catalogue.
TEST(PrintCommand, AWriteFailureIsReportedAndEndsTheCommand) {
  for (int entries : {1, 5000}) {
    test::TestSession t;
    for (int i = 0; i < entries; ++i) {
      char name[16];
      // Names F0000000, F0000001 and onward keep each entry key distinct.
      std::snprintf(name, sizeof name, "F%07d", i);
      t.store().insert_entry(test::make_entry(t.store(), name, "DAT", "A01", 1));
    }
    test::mark_unsaved(t.store());
    // 5000 entry lines overflow the file's buffer during the listing, which then stops asking;
    // a single line only fails when the file is closed after the empty specification.
    t.type(entries == 1 ? "/dev/full\r*.*\r\r\r" : "/dev/full\r*.*\r\r");
    ASSERT_NO_THROW(print_command(t.session(), 'A')) << entries;
    Lines text = t.text();
    ASSERT_GE(text.size(), 4u);
    EXPECT_EQ(Lines(text.end() - 4, text.end()), (Lines{"", "File niet te benaderen", "", "Druk op RETURN"}))
        << entries;
    EXPECT_EQ(t.keys_left(), 0u) << entries;
    // The failed print leaves every entry in the store and does not mark it saved.
    EXPECT_EQ(test::entry_keys(t.store()).size(), static_cast<std::size_t>(entries));
    EXPECT_FALSE(t.store().saved());
  }
}

}  // namespace
}  // namespace talvor
