// The directory listing ("D" on the screen; "P" prints the same lines).
#include "listing/directory_listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "menu/listing_dialogues.h"
#include "listing/listing_lines.h"
#include "menu/listing_test_support.h"
#include "support/store_builders.h"
#include "support/test_console.h"

namespace talvor {
namespace {

using Lines = std::vector<std::string>;

// A duplicate code would make insert_directory give another answer, which fails the test at once.
void add_directory(IndexStore& store, const char* code, const char* description, std::int16_t total_k,
                   std::int16_t file_count) {
  ASSERT_EQ(store.insert_directory(test::make_directory(store, code, description, total_k, file_count)), DirectoryInsert::inserted);
}

void add_entry(IndexStore& store, const char* name, const char* ext, const char* code, std::int16_t size_k = 1) {
  store.insert_entry(test::make_entry(store, name, ext, code, size_k));
}

// A01 with five system files, A02 without files, B01 with one file and no description.
void add_example(IndexStore& store) {
  // Stored totals and file counts are passed in, not derived from the entries, so the headers show
  // these numbers as given.
  add_directory(store, "A01", "Systeem", 79, 5);
  add_directory(store, "A02", "Leeg", 0, 0);
  add_directory(store, "B01", "", 10, 1);
  add_entry(store, "AUTOEXEC", "BAT", "A01", 1);
  add_entry(store, "COMMAND", "COM", "A01", 25);
  add_entry(store, "CONFIG", "SYS", "A01", 1);
  add_entry(store, "IO", "SYS", "A01", 22);
  add_entry(store, "MSDOS", "SYS", "A01", 30);
  add_entry(store, "X", "EXE", "B01", 10);
  add_entry(store, "ORPHAN", "SYS", "C01", 3);  // no directory record: never listed
}

// The five A01 files make one row of four cells and one row of one. A02, without files, gets no
// trailing blank line. The total of 6 counts A01's five files and B01's one, leaving out the entry
// under C01.
TEST(DirectoryListing, ScreenListingOfEveryDirectory) {
  test::TestSession t("*.*\r\r");
  add_example(t.store());
  search_directories_command(t.session());
  EXPECT_EQ(t.text(), (Lines{"",
                             "Filespecificatie? *.*",
                             "Directory: A01 totaal  79K   5 files",
                             "Systeem",
                             "",
                             "AUTOEXEC.BAT   1K : COMMAND .COM  25K : CONFIG  .SYS   1K : IO      .SYS  22K",
                             "MSDOS   .SYS  30K",
                             "",
                             "Directory: A02 totaal   0K   0 files",
                             "Leeg",
                             "",
                             "Directory: B01 totaal  10K   1 files",
                             "",
                             "",
                             "X       .EXE  10K",
                             "",
                             " totaal  files    6",
                             "",
                             "Filespecificatie?"}));
}

TEST(DirectoryListing, CodePartChoosesDirectoriesNameAndExtensionChooseFiles) {
  // The code part is matched without regard to case, so "a0*" takes A01 and A02, and A02 is listed
  // although none of its files match. "B01:" still lists X.EXE. "C01:" has an entry but no
  // directory record, so it lists nothing and totals 0.
  test::TestSession t("a0*:*.sys\rB01:\rC01:*.*\r\r");
  add_example(t.store());
  search_directories_command(t.session());
  EXPECT_EQ(t.text(), (Lines{"",
                             "Filespecificatie? a0*:*.sys",
                             "Directory: A01 totaal  79K   5 files",
                             "Systeem",
                             "",
                             "CONFIG  .SYS   1K : IO      .SYS  22K : MSDOS   .SYS  30K",
                             "",
                             "Directory: A02 totaal   0K   0 files",
                             "Leeg",
                             "",
                             " totaal  files    3",
                             "",
                             "Filespecificatie? B01:",
                             "Directory: B01 totaal  10K   1 files",
                             "",
                             "",
                             "X       .EXE  10K",
                             "",
                             " totaal  files    1",
                             "",
                             "Filespecificatie? C01:*.*",
                             " totaal  files    0",
                             "",
                             "Filespecificatie?"}));
}

TEST(DirectoryListing, EAtAPauseEndsTheSpecificationWithoutTotals) {
  test::TestSession t("*.*\rE\r");
  // One hundred files at four per row give 25 file rows, more than fit on the screen, so a pause
  // must come; the E typed there stops the listing, and the last Enter ends the command.
  add_directory(t.store(), "A01", "Veel", 100, 100);
  for (int i = 0; i < 100; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%07d", i);
    add_entry(t.store(), name, "DAT", "A01");
  }
  search_directories_command(t.session());
  Lines bottom;
  for (int r = 20; r <= 25; ++r) bottom.push_back(t.row(r));
  // No totals line follows the E: the next prompt comes straight after the blank row.
  EXPECT_EQ(bottom, (Lines{"F0000068.DAT   1K : F0000069.DAT   1K : F0000070.DAT   1K : F0000071.DAT   1K", "",
                           "<<RETURN om door te gaan, E voor einde >>E", "", "Filespecificatie?", ""}));
  EXPECT_EQ(t.keys_left(), 0u);
}

// Printing: a later directory begins a new page when the room left on the page is less than
// its stored file_count div 4 + 5 lines.
TEST(DirectoryListing, KeepTogetherRuleWhenPrinting) {
  struct KeepCase {
    int first_files;     // files of the first directory; 132 leave the count at 40, 164 at 48
    std::int16_t second_count;  // stored file_count of the second directory
    bool new_page;
  };
  const KeepCase cases[] = {
      {132, 20, false},  // room 16, needs 10
      {164, 20, true},   // room 8, needs 10
      {164, 12, false},  // room 8, needs 8
      {164, 16, true},   // room 8, needs 9
      {0, 192, true},    // room 50, needs 53: never fits
      {0, 180, false},   // room 50, needs 50
  };
  for (const KeepCase& c : cases) {
    IndexStore store;
    add_directory(store, "A01", "", 0, static_cast<std::int16_t>(c.first_files));
    add_directory(store, "A02", "", 0, c.second_count);
    for (int i = 0; i < c.first_files; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "F%07d", i);
      add_entry(store, name, "DAT", "A01");
    }
    test::TestConsole console;
    test::CapturedOutput out(/*printing=*/true);
    Pager pager(console.console(), out);
    (void)test::paged(pager, list_directories, store, FilePattern());
    // The file count is right-aligned in four columns after "0K", so a two-digit count takes one
    // extra blank; the cases use only two- and three-digit counts. The printed line keeps the
    // blank after "files".
    auto second = std::find(out.lines.begin(), out.lines.end(), "Directory: A02 totaal   0K " +
                                                                    std::string(c.second_count < 100 ? " " : "") +
                                                                    std::to_string(c.second_count) + " files ");
    ASSERT_NE(second, out.lines.end()) << c.first_files << "/" << c.second_count;
    // The five lines before the A02 header equal a page-2 header exactly when A02 opened a new
    // page.
    Lines before(second - 5, second);
    EXPECT_EQ(before == test::page_header(" 2"), c.new_page) << c.first_files << "/" << c.second_count;
    // One form feed opens page 1; a second appears only when a break comes before A02.
    EXPECT_EQ(std::count(out.lines.begin(), out.lines.end(), "\f"), c.new_page ? 2 : 1);
  }
}

// The listing done the plain way, to hold the one-pass listing against: for each matching
// directory, a walk over the whole file list with the directory's own file pattern.
std::int16_t literal_listing(Pager& pager, const IndexStore& store, const FilePattern& pattern) {
  // Resets the pager first, as test::paged does for the one-pass listing, so both start from the
  // same page and line counts.
  pager.start();
  ListingOutput& out = pager.destination();
  std::int16_t count = 0;
  std::string line;
  for (DirectoryRecord* d = store.first_directory(); !store.is_directory_tail(d); d = d->next) {
    if (!directory_matches(pattern, *d)) continue;
    // When printing, the page is marked full if the 56-line page has less room left than
    // file_count div 4 + 5. For example, a count of 48 and a file_count of 16 give room 8 against
    // a need of 9. The stored file_count is used, not the number of matching files.
    if (pager.printing() && 56 - pager.listing_line_count < d->file_count / 4 + 5) pager.listing_line_count = 56;
    line.clear();
    append_directory_header(line, *d);
    // Any begin_listing_line may refuse, as after E at a pause; the listing then returns the files
    // counted so far and writes no totals.
    if (!pager.begin_listing_line()) return count;
    out.write(line);
    out.end_line();
    if (!pager.begin_listing_line()) return count;
    out.write(d->description.view());
    out.end_line();
    if (!pager.begin_listing_line()) return count;
    out.end_line();
    // A key holds 8 name and 3 extension characters before the code, as in "BRIEF   TXTA01".
    // Copying at offset 11 therefore swaps the specification's code part for this directory's code
    // and keeps its name and extension parts.
    EntryKey text = pattern.text();
    std::copy(d->code.view().begin(), d->code.view().end(), text.begin() + 11);
    FilePattern own(text);
    int on_line = 0;
    bool shown = false;
    line.clear();
    for (FileEntry* e = store.first_entry(); !store.is_entry_tail(e); e = e->next) {
      if (!entry_matches(own, *e)) continue;
      shown = true;
      // begin_listing_line is asked once per output row, at that row's first cell, not once per
      // file.
      if (on_line == 0 && !pager.begin_listing_line()) return count;
      ++count;
      if (on_line > 0) line += " : ";
      append_file_cell(line, *e);
      // Rows hold four cells joined by " : "; five matches give one full row and one row with a
      // single cell.
      if (++on_line == 4) {
        out.write(line);
        out.end_line();
        line.clear();
        on_line = 0;
      }
    }
    if (on_line > 0) {
      out.write(line);
      out.end_line();
    }
    // The blank line after a directory's files appears only if at least one file was shown, so a
    // directory without matches goes straight on to the next header.
    if (shown) {
      if (!pager.begin_listing_line()) return count;
      out.end_line();
    }
  }
  // The totals line comes after all directories and counts every listed file, for example 6 in the
  // screen example.
  if (!pager.begin_listing_line()) return count;
  line.clear();
  append_totals_line(line, count);
  out.write(line);
  out.end_line();
  return count;
}

// Codes from a small alphabet, "?" included, so that codes which are themselves patterns occur,
// as do entries of codes without a directory.
TEST(DirectoryListing, OnePassGivesTheLiteralAlgorithmsOutput) {
  // The fixed seed makes each round's store the same on every run.
  std::mt19937 random(20240611);
  const char alphabet[] = {'A', 'B', '?', ' '};
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  auto random_code = [&] {
    std::string code;
    for (int i = 0; i < 3; ++i) code += alphabet[pick(4)];
    return code;
  };
  const char* names[] = {"A", "AB", "B", "README", "X?"};
  const char* exts[] = {"", "EXE", "TXT", "A"};
  const char* specifications[] = {"*.*", "A*:*.*", "?A?:*.*", "A:*.EXE", "??:A*.*", "?:*.", "B??:X?.*", "*.T*", ":A."};

  for (int round = 0; round < 20; ++round) {
    IndexStore store;
    for (int i = 0; i < 12; ++i) {
      DirectoryRecord* d = test::make_directory(store, random_code(), "D" + std::to_string(i), 0,
                                                static_cast<std::int16_t>(pick(250)));
      // A random code may repeat; a directory that is not inserted is handed back with
      // release_directory.
      if (store.insert_directory(d) == DirectoryInsert::already_present) store.release_directory(d);
    }
    for (int i = 0; i < 400; ++i)
      store.insert_entry(test::make_entry(store, names[pick(5)], exts[pick(4)], random_code(),
                                          static_cast<std::int16_t>(pick(2000))));
    for (const char* answer : specifications) {
      FilePattern pattern = compile_file_specification(answer).pattern;
      for (bool printing : {true, false}) {
        // Two thousand Enter keys answer every pause with continue, so neither listing ends early.
        test::TestConsole console(std::string(2000, '\r'));
        test::CapturedOutput expected(printing);
        test::CapturedOutput actual(printing);
        Pager literal_pager(console.console(), expected);
        Pager pager(console.console(), actual);
        // The reference runs first; the one-pass listing must reproduce its count and captured
        // lines, both printed and on screen.
        std::int16_t expected_count = literal_listing(literal_pager, store, pattern);
        EXPECT_EQ(test::paged(pager, list_directories, store, pattern), expected_count) << answer;
        // ASSERT stops the test at the first listing that differs, with the round and the
        // specification in the message.
        ASSERT_EQ(actual.lines, expected.lines) << "round " << round << ", " << answer << (printing ? ", printed" : "");
      }
    }
  }
}

}  // namespace
}  // namespace talvor
