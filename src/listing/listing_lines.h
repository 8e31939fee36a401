#pragma once
// The lines of the two listings, each appended to a caller's buffer without a line end, so a
// listing reuses one buffer for all its lines.

#include <cstdint>
#include <string>
#include <string_view>

#include "store/records.h"

namespace talvor {

// Month m (1-12) is characters 3m-2 to 3m.
inline constexpr std::string_view month_names = "JanFebMarAprMeiJunJulAugSepOktNovDec";
// Stands in the month's three columns of a damaged date (month 0 or 13-15).
inline constexpr std::string_view damaged_month_text = "???";

struct DosDate {
  int day = 0;    // bits 0-4
  int month = 0;  // bits 5-8
  int year = 0;   // bits 9-15, plus 1980
};

// The fields of a DOS packed date given as its low and high byte.
DosDate decode_dos_date(std::uint8_t low, std::uint8_t high);
// The three letters of month 1-12; "???" for any other value.
std::string_view month_name(int month);

// "A01:COMMAND .COM   25K  22-Jul-1987": code, name, extension, size; the date only when its
// low byte is not 0.
void append_entry_line(std::string& line, const FileEntry& entry);
// " totaal  files " and the count right-aligned in 4 columns.
void append_totals_line(std::string& line, std::int64_t count);
// "Directory: A01 totaal 360K  12 files ": the directory's stored totals.
void append_directory_header(std::string& line, const DirectoryRecord& record);
// "COMMAND .COM  25K": one cell of the directory listing's file lines.
void append_file_cell(std::string& line, const FileEntry& entry);

}  // namespace talvor
