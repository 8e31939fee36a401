// The lines of the listings, byte for byte, and the packed dates they show.
#include "listing/listing_lines.h"

#include <gtest/gtest.h>

#include "support/store_builders.h"

namespace talvor {
namespace {

// Each case gives the two stored bytes, low first, and the fields decode_dos_date returns. The
// value is high·256 + low, so bytes 37,16 are 4133: year 1980 + (4133 >> 9) = 1988, month (4133 >>
// 5) & 15 = 1, day 4133 & 31 = 5. Fields out of range come back as they are: 0x01A1 gives month
// 13, and 0,0 gives day 0 and month 0.
TEST(ListingLines, DecodesPackedDates) {
  struct DateCase {
    std::uint8_t low, high;
    int day, month, year;
  };
  const DateCase cases[] = {
      {246, 14, 22, 7, 1987},  // 22 July 1987 is 3830
      {37, 16, 5, 1, 1988},    // 5 January 1988 is 4133
      {110, 18, 14, 3, 1989},  // 14 March 1989 is 4718
      {0x9F, 0xFF, 31, 12, 2107},
      {0xA1, 0x01, 1, 13, 1980},  // month bits 1101: damaged
      {0x00, 0x00, 0, 0, 1980},
  };
  for (const DateCase& c : cases) {
    DosDate date = decode_dos_date(c.low, c.high);
    EXPECT_EQ(date.day, c.day) << int(c.low) << "," << int(c.high);
    EXPECT_EQ(date.month, c.month) << int(c.low) << "," << int(c.high);
    EXPECT_EQ(date.year, c.year) << int(c.low) << "," << int(c.high);
  }
}

TEST(ListingLines, EntryLines) {
  struct EntryCase {
    const char* name;
    const char* ext;
    const char* code;
    std::int64_t size_k;
    std::uint8_t low, high;
    const char* line;
  };
  const EntryCase cases[] = {
      {"COMMAND", "COM", "A01", 25, 246, 14, "A01:COMMAND .COM   25K  22-Jul-1987"},
      {"COMMAND", "COM", "A01", 25, 0, 0, "A01:COMMAND .COM   25K"},
      {"COMMAND", "COM", "A01", 25, 37, 16, "A01:COMMAND .COM   25K   5-Jan-1988"},
      // Only a low byte of 0 leaves the date out; a day of 0 is shown as such.
      {"X", "", "B2 ", 0, 0, 200, "B2 :X       .       0K"},
      {"X", "", "B2 ", 0, 32, 0, "B2 :X       .       0K   0-Jan-1980"},
      // Sizes of 1000K and more widen the field; wrapped sizes show their sign.
      {"BIG", "DAT", "C01", 1000, 0, 0, "C01:BIG     .DAT  1000K"},
      {"BIG", "DAT", "C01", 32767, 0, 0, "C01:BIG     .DAT  32767K"},
      {"NEG", "DAT", "C01", -25536, 0, 0, "C01:NEG     .DAT  -25536K"},
      {"NEG", "DAT", "C01", -5, 0, 0, "C01:NEG     .DAT   -5K"},
      {"HUGE", "VHD", "C01", 8589934592, 0, 0, "C01:HUGE    .VHD  8589934592K"},
      // A damaged month keeps the line's shape.
      {"ODD", "", "A01", 1, 5, 20, "A01:ODD     .       1K   5-\?\?\?-1990"},
      {"ODD", "", "A01", 1, 0xA1, 0x01, "A01:ODD     .       1K   1-\?\?\?-1980"},
      {"ODD", "", "A01", 1, 0xE1, 0x01, "A01:ODD     .       1K   1-\?\?\?-1980"},
      {"LAST", "", "A01", 1, 0x9F, 0xFF, "A01:LAST    .       1K  31-Dec-2107"},
  };
  IndexStore store;
  std::string line;
  for (const EntryCase& c : cases) {
    FileEntry* entry = test::make_entry(store, c.name, c.ext, c.code, c.size_k, c.low, c.high);
    // The line is cleared before each case because append_entry_line adds to what the string
    // already holds.
    line.clear();
    append_entry_line(line, *entry);
    EXPECT_EQ(line, c.line);
    store.release_entry(entry);
  }
}

// The count follows one blank in a four-wide right-aligned field, so 12 and 0 keep the width and a
// six-character negative number pushes past it. The wrapped value is 100000 − 2·65536.
TEST(ListingLines, TotalsLines) {
  std::string line;
  append_totals_line(line, 12);
  EXPECT_EQ(line, " totaal  files   12");
  line.clear();
  append_totals_line(line, 0);
  EXPECT_EQ(line, " totaal  files    0");
  line.clear();
  append_totals_line(line, -31072);  // 100,000 lines wrap in 16 bits
  EXPECT_EQ(line, " totaal  files -31072");
}

// Both totals are right-aligned in three characters and grow past that, as 1234K and 1000 files
// show. The code keeps its padding blank, so "B2 " and "X" still take three columns.
TEST(ListingLines, DirectoryHeaderShowsTheStoredTotals) {
  IndexStore store;
  DirectoryRecord* a01 = test::make_directory(store, "A01", "Tekstverwerking", 360, 12);
  DirectoryRecord* b2 = test::make_directory(store, "B2 ", "", 1234, 1000);
  DirectoryRecord* small = test::make_directory(store, "X", "", 0, 0);
  DirectoryRecord* disk = test::make_directory(store, "D20", "", 19531250000, 9999999);  // 20 TB, 10 M files
  std::string line;
  append_directory_header(line, *a01);
  EXPECT_EQ(line, "Directory: A01 totaal 360K  12 files ");
  line.clear();
  append_directory_header(line, *b2);
  EXPECT_EQ(line, "Directory: B2  totaal 1234K 1000 files ");
  line.clear();
  append_directory_header(line, *small);
  EXPECT_EQ(line, "Directory: X   totaal   0K   0 files ");
  line.clear();
  append_directory_header(line, *disk);
  EXPECT_EQ(line, "Directory: D20 totaal 19531250000K 9999999 files ");
  for (DirectoryRecord* d : {a01, b2, small, disk}) store.release_directory(d);
}

// Each cell is the name padded to eight, ".", the extension, the size right-aligned in four and
// "K", which is 17 characters. Four cells and three " : " separators make 4·17 + 3·3 = 77. A size
// of 4096 exactly fills the field, and larger sizes widen the cell rather than being cut.
TEST(ListingLines, FourFileCellsMakeA77CharacterLine) {
  IndexStore store;
  FileEntry* entries[] = {
      test::make_entry(store, "AUTOEXEC", "BAT", "A01", 1),
      test::make_entry(store, "COMMAND", "COM", "A01", 25),
      test::make_entry(store, "CONFIG", "SYS", "A01", 1),
      test::make_entry(store, "IO", "SYS", "A01", 22),
  };
  std::string line;
  for (FileEntry* e : entries) {
    if (!line.empty()) line.append(" : ");
    append_file_cell(line, *e);
  }
  EXPECT_EQ(line, "AUTOEXEC.BAT   1K : COMMAND .COM  25K : CONFIG  .SYS   1K : IO      .SYS  22K");
  EXPECT_EQ(line.size(), 77u);
  line.clear();
  FileEntry* big = test::make_entry(store, "BIG", "DAT", "A01", 4096);
  append_file_cell(line, *big);
  EXPECT_EQ(line, "BIG     .DAT 4096K");
  line.clear();
  FileEntry* huge = test::make_entry(store, "HUGE", "VHD", "A01", 4294967296);  // 4 TiB
  append_file_cell(line, *huge);
  EXPECT_EQ(line, "HUGE    .VHD 4294967296K");
  for (FileEntry* e : entries) store.release_entry(e);
  store.release_entry(big);
  store.release_entry(huge);
}

}  // namespace
}  // namespace talvor
