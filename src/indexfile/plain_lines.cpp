/*
 * Byte-at-a-time checks of plain line shapes: byte_tail tests an entry line's number tail when the
 * word test cannot take it, and directory_line reads a whole directory line. Both return the bytes
 * consumed, line end included, or 0.
 */
#include "indexfile/plain_lines.h"

#include <algorithm>

namespace talvor::plain_lines {
namespace {

// A number of a plain directory line at p: an optional minus and 1 to 18 digits (within 64
// bits, whatever they are), followed by a blank; p moves past the blank. False otherwise.
bool wide_number(const char*& p, const char* end, std::int64_t& value) {
  constexpr std::ptrdiff_t wide_digits = 18;
  const bool negative = p < end && *p == '-';
  if (negative) ++p;
  const char* digits = p;
  std::uint64_t magnitude = 0;
  // A 19th digit is still read, so the check below rejects an over-long number instead of stopping
  // early.
  while (p < end && p - digits <= wide_digits && static_cast<unsigned>(static_cast<unsigned char>(*p)) - '0' <= 9)
    magnitude = magnitude * 10 + static_cast<unsigned>(*p++ - '0');
  if (p == digits || p - digits > wide_digits || p == end || *p != ' ') return false;
  ++p;
  // With at most 18 digits the magnitude stays below 10^18, so it fits and its negation cannot
  // overflow; "-12 " gives -12 with p past the blank.
  value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  return true;
}

}  // namespace

std::size_t byte_tail(const char* p, std::size_t room, TailLayout& layout) {
  // Three numbers, each with the blank before it and one digit too many, and CR LF.
  constexpr std::size_t longest = 3 * (1 + max_digits + 1) + 2;
  if (room > longest) room = longest;
  if (room == 0 || p[0] != ' ') return 0;
  unsigned at = 1;
  unsigned* stops[3] = {&layout.second_blank, &layout.third_blank, &layout.end};
  for (unsigned n = 0; n < 3; ++n) {
    const unsigned start = at;
    while (at < room && at - start <= max_digits && static_cast<unsigned>(static_cast<unsigned char>(p[at])) - '0' <= 9)
      ++at;
    // A number that reaches the end of the room is rejected, because the byte after it must be
    // there to be tested.
    if (at == start || at - start > max_digits || at == room) return 0;
    *stops[n] = at;
    if (n < 2) {
      if (p[at] != ' ') return 0;
      ++at;
    }
  }
  if (p[at] == line_feed) return at + 1;
  if (p[at] != carriage_return || at + 1 == room) return 0;
  // Example: " 12 3 45\r\n" gives second_blank 3, third_blank 5, end 8 and length 10.
  return p[at + 1] == line_feed ? at + 2 : at + 1;
}

std::size_t directory_line(std::string_view bytes, DirectoryRecord& record) {
  const char* start = bytes.data();
  const char* end = start + bytes.size();
  constexpr auto ends_field = [](char c) { return c == carriage_return || c == line_feed || c == ctrl_z; };
  if (bytes.size() <= code_width || ends_field(start[0]) || ends_field(start[1]) || ends_field(start[2]) ||
      start[code_width] != ' ')
    return 0;
  const char* p = start + code_width + 1;
  std::int64_t total_k = 0;
  std::int64_t file_count = 0;
  if (!wide_number(p, end, total_k) || !wide_number(p, end, file_count)) return 0;
  const char* description = p;
  while (p < end && !ends_field(*p)) ++p;
  if (p == end || *p == ctrl_z) return 0;
  const std::size_t description_length = static_cast<std::size_t>(p - description);
  // A CR ends the line only when a byte follows it; CR LF is taken as one line end.
  if (*p++ == carriage_return) {
    if (p == end) return 0;
    if (*p == line_feed) ++p;
  }
  // record is written only here, so a 0 result leaves its fields as they were. Example: "ABC 120 5
  // Tools\r\n" gives total_k 120, file_count 5, description "Tools" and length 17.
  record.code.assign({start, code_width});
  record.total_k = total_k;
  record.file_count = file_count;
  // A longer description is cut to description_width bytes, but the whole line is still consumed.
  record.description.assign({description, std::min(description_length, description_width)});
  return static_cast<std::size_t>(p - start);
}

}  // namespace talvor::plain_lines
