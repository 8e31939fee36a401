// DOS packed dates and times of host times; wall-clock times of DOS words and host times; long
// names of names in bytes of no known encoding.
#include "disk/found_entry.h"

#include <gtest/gtest.h>

#include <limits>

#include "disk/disk_names.h"
#include "disk/disk_image_support.h"

namespace talvor {
namespace {

std::time_t local_time(int year, int month, int day, int hour, int minute, int second) {
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  fields.tm_isdst = -1;
  return std::mktime(&fields);
}

TEST(PackedDate, LocalTimeClampedTo1980Through2107) {
  DosDateTime known = pack_dos_date_time(local_time(2023, 5, 17, 13, 45, 31));
  EXPECT_EQ(known.date, (43 << 9) | (5 << 5) | 17);
  EXPECT_EQ(known.time, (13 << 11) | (45 << 5) | 15);
  EXPECT_EQ(pack_dos_date_time(local_time(1980, 1, 1, 0, 0, 0)).date, (1 << 5) | 1);
  DosDateTime early = pack_dos_date_time(local_time(1975, 6, 30, 12, 0, 0));
  EXPECT_EQ(early.date, (1 << 5) | 1);
  EXPECT_EQ(early.time, 0);
  EXPECT_EQ(pack_dos_date_time(local_time(2107, 12, 31, 10, 0, 0)).date, (127 << 9) | (12 << 5) | 31);
  DosDateTime late = pack_dos_date_time(local_time(2150, 3, 1, 0, 0, 0));
  EXPECT_EQ(late.date, (127 << 9) | (12 << 5) | 31);
  EXPECT_EQ(late.time, (23 << 11) | (59 << 5) | 29);
  // Times whose year no calendar routine can hold (a file system may store them) clamp too.
  EXPECT_EQ(pack_dos_date_time(std::numeric_limits<std::time_t>::max()).date, (127 << 9) | (12 << 5) | 31);
  EXPECT_EQ(pack_dos_date_time(100000000000000000).date, (127 << 9) | (12 << 5) | 31);
  EXPECT_EQ(pack_dos_date_time(67768036191676799 - 30 * 86400).date, (127 << 9) | (12 << 5) | 31);  // year 2^31 + 1899
  EXPECT_EQ(pack_dos_date_time(std::numeric_limits<std::time_t>::min()).date, (1 << 5) | 1);
}

TEST(WallClock, DosWordsAsStoredOrUnknown) {
  struct Row {
    std::uint16_t date, time;
    const char* shown;
  };
  const Row rows[] = {
      {(43 << 9) | (5 << 5) | 17, (13 << 11) | (45 << 5) | 15, "2023-05-17 13:45:30"},
      {(127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29, "2107-12-31 23:59:58"},
      {0, 0, "unknown"},                                    // never set
      {(10 << 9) | (13 << 5) | 1, 0, "unknown"},            // month 13
      {(10 << 9) | (2 << 5) | 0, 0, "unknown"},             // day 0
      {(10 << 9) | (2 << 5) | 3, 24 << 11, "1990-02-03 00:00:00"},        // hour 24: the date stays
      {(10 << 9) | (2 << 5) | 3, (1 << 11) | 30, "1990-02-03 00:00:00"},  // 60 seconds
  };
  for (const Row& row : rows) EXPECT_EQ(test::wall_time_text(dos_wall_time(row.date, row.time)), row.shown) << row.date;
}

TEST(WallClock, HostTimesToTheSecondWithoutClamping) {
  EXPECT_EQ(test::wall_time_text(local_wall_time(local_time(1975, 6, 30, 12, 34, 56))), "1975-06-30 12:34:56");
  EXPECT_EQ(test::wall_time_text(local_wall_time(local_time(2150, 3, 1, 0, 0, 1))), "2150-03-01 00:00:01");
  EXPECT_FALSE(local_wall_time(std::numeric_limits<std::time_t>::max()).known());
  EXPECT_FALSE(local_wall_time(100000000000000000).known());  // past the year 32767
}

// ISO 9660 identifiers: UTF-8 kept, other bytes through the code page, and nothing a path part
// cannot hold.
TEST(LongNames, NamesInBytesOfNoKnownEncoding) {
  const CodePage page(850);
  struct Row {
    std::string_view bytes;
    const char* name;
  };
  const Row rows[] = {
      {"README.TXT", "README.TXT"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},   // well-formed UTF-8
      {"CAF\x90", "CAF\xc3\x89"},        // code page 850: 0x90 is É
      {"A/B\\C", "A_B_C"},
      {"TAB\tX", "TAB_X"},
      {"", "_"},
      {".", "_"},
      {"..", "__"},
  };
  for (const Row& row : rows) EXPECT_EQ(long_name_of_bytes(row.bytes, page), row.name) << row.bytes;
}

}  // namespace
}  // namespace talvor
