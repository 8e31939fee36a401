// Size and date filters: what the parsers accept, and every bound inclusive.
#include "listing/entry_filter.h"

#include <gtest/gtest.h>

#include <limits>

#include "support/store_builders.h"

namespace talvor {
namespace {

// Each case pairs an answer with the size in K that parse_size_k gives, or nullopt where it
// refuses. K, M or G in either case multiplies by 1, 1024 or 1024·1024. 8796093022207 is 2^43 − 1,
// so in G it is 2^63 − 2^20, which fits in int64; 8796093022208 is 2^43, which gives 2^63 and
// overflows.
TEST(EntryFilter, ParsesSizes) {
  struct SizeCase {
    const char* text;
    std::optional<std::int64_t> size_k;
  };
  const SizeCase cases[] = {
      {"0", 0},
      {"100", 100},
      {"100K", 100},
      {"100k", 100},
      {"2M", 2048},
      {"1g", 1024 * 1024},
      {"8796093022207G", std::int64_t{8796093022207} * 1024 * 1024},  // the largest that fits
      {"8796093022208G", std::nullopt},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"K", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {"1.5M", std::nullopt},
      {"1 M", std::nullopt},
      {"10MB", std::nullopt},
      {"10T", std::nullopt},
  };
  // The message quotes the text, so a failing empty answer still shows which case it was.
  for (const SizeCase& c : cases) EXPECT_EQ(parse_size_k(c.text), c.size_k) << '"' << c.text << '"';
}

// Days compare as packed numbers: "1987-07-22" gives 7·512 + 7·32 + 22 = 3830, and "2107-12-31"
// gives 127·512 + 12·32 + 31 = 0xFF9F. Dates outside that range still parse, to −97 for 1979-12-31
// and 112673 for 2200-01-01, so bounds beyond the 16-bit field stay ordered. 2000 is a leap year
// and 1900 is not.
TEST(EntryFilter, ParsesDays) {
  // A packed DOS date: (year - 1980) << 9 | month << 5 | day.
  auto packed = [](int year, int month, int day) { return (year - 1980) * 512 + month * 32 + day; };
  struct DayCase {
    const char* text;
    std::optional<DayNumber> day;
  };
  const DayCase cases[] = {
      {"1987-07-22", 3830},
      {"1980-01-01", packed(1980, 1, 1)},
      {"2107-12-31", 0xFF9F},
      {"2024-02-29", packed(2024, 2, 29)},
      {"1979-12-31", packed(1979, 12, 31)},  // before the first packed date: negative, still ordered
      {"2200-01-01", packed(2200, 1, 1)},
      {"2023-02-29", std::nullopt},
      {"1900-02-29", std::nullopt},
      {"2000-02-29", packed(2000, 2, 29)},
      {"2020-04-31", std::nullopt},
      {"2020-13-01", std::nullopt},
      {"2020-00-10", std::nullopt},
      {"2020-01-00", std::nullopt},
      {"2020-1-5", std::nullopt},
      {"2020/01/05", std::nullopt},
      {"20200105", std::nullopt},
      {"2020-01-05x", std::nullopt},
      {"", std::nullopt},
  };
  for (const DayCase& c : cases) EXPECT_EQ(parse_day(c.text), c.day) << '"' << c.text << '"';
}

TEST(EntryFilter, BoundsAreInclusiveAndUndatedEntriesFailDateBounds) {
  IndexStore store;
  // The 16-bit date is split into the low and high bytes that make_entry takes, so 3830 (0x0EF6)
  // becomes 246 and 14, the bytes the listing test decodes to the same day.
  auto entry = [&store](std::int16_t size_k, std::uint16_t date) {
    return test::make_entry(store, "A", "TXT", "A01", size_k, static_cast<std::uint8_t>(date & 0xFF),
                            static_cast<std::uint8_t>(date >> 8));
  };
  const DayNumber day = *parse_day("1987-07-22");
  const FileEntry* at_day = entry(100, static_cast<std::uint16_t>(day));
  const FileEntry* day_before = entry(100, static_cast<std::uint16_t>(day - 1));
  const FileEntry* day_after = entry(100, static_cast<std::uint16_t>(day + 1));
  const FileEntry* undated = entry(100, 0);
  const FileEntry* high_byte_only = entry(100, 0x0E00);  // low byte 0: shown without a date
  const FileEntry* smaller = entry(99, static_cast<std::uint16_t>(day));
  const FileEntry* larger = entry(101, static_cast<std::uint16_t>(day));

  struct FilterCase {
    const char* what;
    EntryFilter filter;
    const FileEntry* entry;
    bool passes;
  };
  // The braces hold minimum size, maximum size, since and until, in that order, as the case names
  // show. The undated cases use a since far below any date and an until far above it, so they fail
  // only because the entry has no date.
  const FilterCase cases[] = {
      {"no bound", {}, undated, true},
      {"min = size", {100, {}, {}, {}}, at_day, true},
      {"min > size", {100, {}, {}, {}}, smaller, false},
      {"max = size", {{}, 100, {}, {}}, at_day, true},
      {"max < size", {{}, 100, {}, {}}, larger, false},
      {"size bounds pass undated", {100, 100, {}, {}}, undated, true},
      {"since = date", {{}, {}, day, {}}, at_day, true},
      {"since > date", {{}, {}, day, {}}, day_before, false},
      {"until = date", {{}, {}, {}, day}, at_day, true},
      {"until < date", {{}, {}, {}, day}, day_after, false},
      {"one-day window", {{}, {}, day, day}, at_day, true},
      {"since, undated", {{}, {}, DayNumber{-100000}, {}}, undated, false},
      {"until, undated", {{}, {}, {}, DayNumber{1} << 20}, undated, false},
      {"until, low byte 0", {{}, {}, {}, DayNumber{1} << 20}, high_byte_only, false},
  };
  for (const FilterCase& c : cases) EXPECT_EQ(c.filter.passes(*c.entry), c.passes) << c.what;
  // A default filter reports empty, and setting only the until bound is enough to make it not
  // empty.
  EXPECT_TRUE(EntryFilter{}.empty());
  EXPECT_FALSE((EntryFilter{{}, {}, {}, day}).empty());
}

}  // namespace
}  // namespace talvor
