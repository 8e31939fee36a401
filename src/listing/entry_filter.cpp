/*
 * Turns the command line's size and date bounds into the numbers EntryFilter compares.
 * parse_size_k strips one optional K, M or G suffix, reads the digits with an overflow check and
 * scales them by the suffix's factor in kilobytes. parse_day checks the YYYY-MM-DD shape and the
 * calendar, then packs the date in the order a DOS date has, so a bound compares directly with an
 * entry's two date bytes.
 */
#include "listing/entry_filter.h"

#include <limits>

namespace talvor {
namespace {

constexpr int dos_epoch_year = 1980;
// One year steps 512 and one month 32, so the fields never overlap: a day of 1-31 stays below 32
// and a month of 1-12 times 32 stays below 512.
constexpr DayNumber days_per_year_field = 512;  // bits 9-15 of a packed date
constexpr DayNumber days_per_month_field = 32;  // bits 5-8

struct SizeSuffix {
  char upper;
  char lower;
  std::int64_t factor_k;
};
constexpr SizeSuffix size_suffixes[] = {{'K', 'k', 1}, {'M', 'm', 1024}, {'G', 'g', 1024 * 1024}};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The digits of text as a number; false when one is not a digit or the number overflows.
bool read_number(std::string_view text, std::int64_t& value) {
  value = 0;
  if (text.empty()) return false;
  for (char c : text) {
    if (!is_digit(c)) return false;
    // The test divides the room left instead of multiplying, so it cannot overflow itself:
    // 922337203685477580 followed by 8 fails, followed by 7 passes.
    if (value > (std::numeric_limits<std::int64_t>::max() - (c - '0')) / 10) return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

bool is_leap_year(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(std::int64_t year, std::int64_t month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && is_leap_year(year)) return 29;
  return days[month - 1];
}

}  // namespace

std::optional<std::int64_t> parse_size_k(std::string_view text) {
  std::int64_t factor = 1;
  // Only the last character can be a suffix, and the loop takes at most one, so "10KK" leaves
  // "10K" for read_number, which rejects it.
  for (const SizeSuffix& s : size_suffixes) {
    if (!text.empty() && (text.back() == s.upper || text.back() == s.lower)) {
      factor = s.factor_k;
      text.remove_suffix(1);
      break;
    }
  }
  std::int64_t value = 0;
  if (!read_number(text, value)) return std::nullopt;
  // For example "3G" is 3 * 1048576 = 3145728 K; a product that would pass 64 bits gives empty.
  if (value > std::numeric_limits<std::int64_t>::max() / factor) return std::nullopt;
  return value * factor;
}

std::optional<DayNumber> parse_day(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  std::int64_t year = 0;
  std::int64_t month = 0;
  std::int64_t day = 0;
  if (!read_number(text.substr(0, 4), year) || !read_number(text.substr(5, 2), month) ||
      !read_number(text.substr(8, 2), day)) {
    return std::nullopt;
  }
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return std::nullopt;
  // For example 1987-07-22 gives 7 * 512 + 7 * 32 + 22 = 3584 + 224 + 22 = 3830.
  return static_cast<DayNumber>((year - dos_epoch_year) * days_per_year_field + month * days_per_month_field + day);
}

}  // namespace talvor
