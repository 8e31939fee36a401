#include "archive/arj_listing.h"

#include <zlib.h>

#include <array>
#include <ctime>
#include <vector>

#include "disk/found_entry.h"

namespace talvor {
namespace {

constexpr std::uint8_t mark_first = 0x60;
constexpr std::uint8_t mark_second = 0xEA;
constexpr std::size_t most_basic_header = 2600;  // the format's own bound
constexpr std::uint8_t host_unix = 2;            // stores Unix times; every other host DOS times
constexpr std::uint8_t type_main = 2;
constexpr std::uint8_t type_folder = 3;
constexpr std::uint8_t type_volume_label = 4;
constexpr std::uint8_t type_chapter_label = 5;
constexpr std::uint8_t flag_continued = 0x08;  // the rest of a member from the volume before

// The fields of a basic header that a listing uses.
struct BasicHeader {
  std::uint8_t host = 0;
  std::uint8_t flags = 0;
  std::uint8_t type = 0;
  std::uint32_t stamp = 0;
  std::uint32_t compressed = 0;
  std::uint32_t original = 0;
  std::string name;
};

enum class HeaderRead { header, end, damaged };

// Reads the header at position: its mark, size, bytes and CRC, then its extended headers;
// position ends after them.
HeaderRead read_header(const ImageReader& bytes, std::uint64_t& position, BasicHeader& header) {
  std::array<std::uint8_t, 4> start{};
  if (!bytes.read(position, start) || start[0] != mark_first || start[1] != mark_second) return HeaderRead::damaged;
  const std::size_t size = le16(start, 2);
  position += 4;
  if (size == 0) return HeaderRead::end;
  if (size > most_basic_header) return HeaderRead::damaged;
  std::vector<std::uint8_t> basic(size + 4);
  if (!bytes.read(position, basic)) return HeaderRead::damaged;
  position += basic.size();
  const std::span<const std::uint8_t> fields(basic.data(), size);
  if (::crc32(0, basic.data(), static_cast<uInt>(size)) != le32(basic, size)) return HeaderRead::damaged;
  const std::size_t first_size = fields[0];
  if (first_size < 30 || first_size > size) return HeaderRead::damaged;
  header.host = fields[3];
  header.flags = fields[4];
  header.type = fields[6];
  header.stamp = le32(fields, 8);
  header.compressed = le32(fields, 12);
  header.original = le32(fields, 16);
  std::size_t end = first_size;
  while (end < size && fields[end] != 0) ++end;
  if (end == size) return HeaderRead::damaged;  // the name must end in the header
  header.name.assign(reinterpret_cast<const char*>(fields.data()) + first_size, end - first_size);
  // Extended headers, each with its size and CRC; a size of 0 ends them. Each takes at least
  // two bytes, so the loop ends within the file.
  for (;;) {
    std::array<std::uint8_t, 2> length{};
    if (!bytes.read(position, length)) return HeaderRead::damaged;
    position += 2;
    const std::uint16_t extended = le16(length, 0);
    if (extended == 0) break;
    position += std::uint64_t{extended} + 4;
    if (position > bytes.size()) return HeaderRead::damaged;
  }
  return HeaderRead::header;
}

std::time_t time_of(const BasicHeader& header) {
  if (header.host == host_unix) return static_cast<std::time_t>(header.stamp);
  // A DOS date and time in the high and low words, local time.
  const WallClock wall = dos_wall_time(static_cast<std::uint16_t>(header.stamp >> 16), static_cast<std::uint16_t>(header.stamp));
  std::tm fields{};
  fields.tm_year = wall.year - 1900;
  fields.tm_mon = wall.month - 1;
  fields.tm_mday = wall.day;
  fields.tm_hour = wall.hour;
  fields.tm_min = wall.minute;
  fields.tm_sec = wall.second;
  fields.tm_isdst = -1;
  return std::mktime(&fields);
}

}  // namespace

bool starts_as_arj(const ImageReader& bytes) {
  std::array<std::uint8_t, 2> mark{};
  return bytes.read(0, mark) && mark[0] == mark_first && mark[1] == mark_second;
}

void list_arj(const ImageReader& bytes, const CodePage& code_page, const ArchiveLimits& limits, const std::string& prefix,
              ArchiveContents& contents) {
  std::uint64_t position = 0;
  BasicHeader header;
  if (read_header(bytes, position, header) != HeaderRead::header || header.type != type_main) {
    ++contents.damaged;
    return;
  }
  if (prefix.empty()) contents.opened = true;
  bool damaged = bytes.damaged();
  // Each pass moves on by a header of at least four bytes: the loop ends within the file.
  for (;;) {
    header = BasicHeader();
    const HeaderRead read = read_header(bytes, position, header);
    if (read == HeaderRead::end) break;
    if (read == HeaderRead::damaged) {
      damaged = true;
      break;
    }
    position += header.compressed;  // the member's data, not read
    if (header.type == type_main || header.type == type_volume_label || header.type == type_chapter_label ||
        (header.flags & flag_continued) != 0)
      continue;
    std::string path = archive_member_path(header.name, code_page);
    if (path.empty()) continue;
    if (contents.members.size() >= limits.most_members) {
      damaged = true;
      break;
    }
    ArchiveMember& member = contents.members.emplace_back();
    member.path = prefix + path;
    member.folder = header.type == type_folder;
    if (!member.folder) member.size = header.original;
    if (header.stamp != 0) member.modified = time_of(header);
  }
  if (damaged) ++contents.damaged;
}

}  // namespace talvor
