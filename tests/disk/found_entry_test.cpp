// DOS packed dates and times of host times.
#include "disk/found_entry.h"

#include <gtest/gtest.h>

#include <limits>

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

}  // namespace
}  // namespace talvor
