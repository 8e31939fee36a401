#include "disk/found_entry.h"

#include <algorithm>
#include <cstring>

namespace talvor {

void FoundEntry::set_name(std::string_view text) {
  name_length = static_cast<std::uint8_t>(std::min(text.size(), short_name_length));
  std::memcpy(name.data(), text.data(), name_length);
}

WallClock local_wall_time(std::time_t t) {
  WallClock when;
  std::tm local{};
  // Compared as years since 1900: tm_year + 1900 would overflow for the latest years an int holds.
  if (::localtime_r(&t, &local) == nullptr || local.tm_year < 1 - 1900 || local.tm_year > 32767 - 1900) return when;
  when.year = static_cast<std::int16_t>(local.tm_year + 1900);
  when.month = static_cast<std::uint8_t>(local.tm_mon + 1);
  when.day = static_cast<std::uint8_t>(local.tm_mday);
  when.hour = static_cast<std::uint8_t>(local.tm_hour);
  when.minute = static_cast<std::uint8_t>(local.tm_min);
  when.second = static_cast<std::uint8_t>(std::min(local.tm_sec, 59));  // a leap second shows as :59
  return when;
}

DosDateTime pack_dos_date_time(std::time_t t) {
  constexpr int first_year = 1980;
  constexpr int last_year = first_year + 127;
  std::tm local{};
  // localtime_r fails only for a year beyond what an int holds: far before 1980 or after 2107.
  const bool known = ::localtime_r(&t, &local) != nullptr;
  // Compared as years since 1900: tm_year + 1900 would overflow for the latest years an int holds.
  if (known ? local.tm_year < first_year - 1900 : t < 0) return earliest_dos_date_time;
  if (!known || local.tm_year > last_year - 1900) return latest_dos_date_time;
  int seconds = std::min(local.tm_sec, 59);  // a leap second would not fit
  return {static_cast<std::uint16_t>((local.tm_year + 1900 - first_year) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday),
          static_cast<std::uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | seconds / 2)};
}

}  // namespace talvor
