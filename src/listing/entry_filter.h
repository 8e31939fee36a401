#pragma once
// Filters on size and date that the find and duplicate questions of the command line apply on
// top of a file specification. Every bound is inclusive. An entry without a date (the low byte
// of its date is 0, as the entry line shows no date then) never passes a date bound.

#include <cstdint>
#include <optional>
#include <string_view>

#include "store/records.h"

namespace talvor {

// A day as the packed date orders it: (year - 1980) * 512 + month * 32 + day. For years 1980 to
// 2107 this is the packed DOS date itself; years outside still compare correctly against it.
using DayNumber = std::int32_t;

struct EntryFilter {
  std::optional<std::int64_t> min_size_k;
  std::optional<std::int64_t> max_size_k;
  std::optional<DayNumber> since;
  std::optional<DayNumber> until;

  bool empty() const { return !min_size_k && !max_size_k && !since && !until; }
  bool passes(const FileEntry& entry) const {
    const std::int64_t size_k = entry.size_k;
    if (min_size_k && size_k < *min_size_k) return false;
    if (max_size_k && size_k > *max_size_k) return false;
    if (!since && !until) return true;
    if (entry.date[0] == 0) return false;  // no date
    const DayNumber day = entry.date[1] << 8 | entry.date[0];
    if (since && day < *since) return false;
    if (until && day > *until) return false;
    return true;
  }
};

// "SIZE": decimal digits in K, or followed by one suffix K, M or G (either case) for kilobytes,
// megabytes (1024 K) or gigabytes (1024 * 1024 K). Nothing else is accepted: no sign, no
// blanks, no fraction. Empty when the text is invalid or the size does not fit 64 bits.
[[nodiscard]] std::optional<std::int64_t> parse_size_k(std::string_view text);

// "YYYY-MM-DD": four, two and two digits; a month 1-12 and a day that month has (29 February
// only in leap years). Empty when the text is invalid.
[[nodiscard]] std::optional<DayNumber> parse_day(std::string_view text);

}  // namespace talvor
