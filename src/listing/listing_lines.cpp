/*
 * Builds each listing line by appending fields to a caller's buffer: codes, names and extensions
 * as stored, numbers right-aligned in set widths. A packed DOS date is split by decode_dos_date
 * and shown as day, month name and year, the name taken from month_names.
 */
#include "listing/listing_lines.h"

#include "text/numbers.h"

namespace talvor {
namespace {
constexpr int size_width = 3;
constexpr int header_count_width = 3;
constexpr int totals_count_width = 4;
constexpr int day_width = 2;
constexpr int year_width = 4;
constexpr int month_letters = 3;
}  // namespace

DosDate decode_dos_date(std::uint8_t low, std::uint8_t high) {
  DosDate date;
  // For example low 0xF6 and high 0x0E (packed 3830): day 246 & 31 = 22, month 0 * 8 + 246 / 32 =
  // 7, year 14 / 2 + 1980 = 1987.
  date.day = low & 31;
  date.month = (high & 1) * 8 + low / 32;
  date.year = high / 2 + 1980;
  return date;
}

std::string_view month_name(int month) {
  if (month < 1 || month > 12) return damaged_month_text;
  // Month m starts at offset 3 * (m - 1): for 7 that is 18, giving "Jul".
  return month_names.substr(static_cast<std::size_t>((month - 1) * month_letters), month_letters);
}

void append_entry_line(std::string& line, const FileEntry& entry) {
  line.append(entry.dir_code());
  line.push_back(':');
  line.append(entry.name());
  line.push_back('.');
  line.append(entry.ext());
  line.append("  ");
  append_right_aligned(line, entry.size_k, size_width);
  line.push_back('K');
  // A low byte of 0 means day 0 and is taken as no date, so the line ends after the size.
  if (entry.date[0] == 0) return;
  DosDate date = decode_dos_date(entry.date[0], entry.date[1]);
  line.append("  ");
  append_right_aligned(line, date.day, day_width);
  line.push_back('-');
  line.append(month_name(date.month));
  line.push_back('-');
  append_right_aligned(line, date.year, year_width);
}

void append_totals_line(std::string& line, std::int64_t count) {
  // The count follows in four columns, so counts up to 9999 keep the line's shape.
  line.append(" totaal  files ");
  append_right_aligned(line, count, totals_count_width);
}

void append_directory_header(std::string& line, const DirectoryRecord& record) {
  line.append("Directory: ");
  // Codes are stored padded to three characters; pad here too so the line keeps its shape.
  std::string_view code = record.code.view();
  line.append(code);
  line.append(code_width - code.size(), ' ');
  line.append(" totaal ");
  append_right_aligned(line, record.total_k, size_width);
  line.append("K ");
  // The header's size and count are the directory's stored totals, not a count of the files listed
  // below it.
  append_right_aligned(line, record.file_count, header_count_width);
  line.append(" files ");
}

void append_file_cell(std::string& line, const FileEntry& entry) {
  line.append(entry.name());
  line.push_back('.');
  line.append(entry.ext());
  line.push_back(' ');
  append_right_aligned(line, entry.size_k, size_width);
  line.push_back('K');
}

}  // namespace talvor
