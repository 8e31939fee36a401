#include "indexfile/companion_format.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "files/safe_save.h"
#include "text/utf8.h"

namespace talvor {
namespace {

constexpr char tab = '\t';
constexpr char line_feed = '\n';
constexpr std::string_view hex_digits = "0123456789ABCDEF";

void append_escaped_byte(std::string& out, unsigned char byte) {
  out.push_back('%');
  out.push_back(hex_digits[byte >> 4]);
  out.push_back(hex_digits[byte & 15]);
}

// A path or name: UTF-8 stays, except "%" and control characters; a byte that is not part of a
// UTF-8 character is escaped, so the file stays UTF-8 whatever the disk held. With
// escape_backslash, a "\" is escaped too (it belongs to a folder's or file's own name).
void append_text(std::string& out, std::string_view text, bool escape_backslash) {
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x80) {
      Utf8Step step = next_utf8(text, at);
      if (step.code_point) {
        out.append(text.substr(at, step.length));
      } else {
        append_escaped_byte(out, byte);
      }
      at += step.length;
      continue;
    }
    if (byte < 0x20 || byte == 0x7F || byte == '%' || (escape_backslash && byte == '\\')) {
      append_escaped_byte(out, byte);
    } else {
      out.push_back(static_cast<char>(byte));
    }
    ++at;
  }
}

void append_two(std::string& out, int value) {
  out.push_back(static_cast<char>('0' + value / 10 % 10));
  out.push_back(static_cast<char>('0' + value % 10));
}

}  // namespace

std::string companion_path_of_file(const std::string& index_path) {
  std::string target;
  if (follow_links(index_path, target) != 0 || target == index_path) return companion_path(index_path);
  // An earlier version kept the companion beside the link: that one stays in use until one
  // stands beside the file.
  std::string beside_file = companion_path(target);
  std::string beside_link = companion_path(index_path);
  struct stat info {};
  if (::lstat(beside_file.c_str(), &info) != 0 && ::lstat(beside_link.c_str(), &info) == 0) return beside_link;
  return beside_file;
}

std::string companion_path(std::string_view index_path) {
  std::size_t name_start = index_path.find_last_of("/\\");
  name_start = name_start == std::string_view::npos ? 0 : name_start + 1;
  std::size_t dot = index_path.rfind('.');
  std::string path(index_path);
  if (dot == std::string_view::npos || dot < name_start) {
    path += ".INL";
    return path;
  }
  std::string_view extension = index_path.substr(dot + 1);
  const bool small = !extension.empty() && extension.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string_view::npos &&
                     extension.find_first_of("abcdefghijklmnopqrstuvwxyz") != std::string_view::npos;
  path.resize(dot + 1);
  path += small ? "inl" : "INL";
  return path;
}

std::string companion_header_line(std::uint64_t folder_lines, std::uint64_t entry_lines) {
  std::string line(companion_header);
  line.push_back(tab);
  line += std::to_string(folder_lines);
  line.push_back(tab);
  line += std::to_string(entry_lines);
  line.push_back(line_feed);
  return line;
}

void append_companion_folder(std::string& out, std::uint32_t parent, std::string_view name) {
  out += std::to_string(parent);
  out.push_back(tab);
  append_text(out, name, /*escape_backslash=*/true);
  out.push_back(line_feed);
}

void append_companion_line(std::string& out, const EntryKey& key, std::uint64_t bytes, const WallClock& modified,
                           std::uint32_t folder, std::string_view name) {
  for (char c : key) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F || byte == '%') {
      append_escaped_byte(out, byte);
    } else {
      out.push_back(c);
    }
  }
  out.push_back(tab);
  char digits[24];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, bytes);
  (void)error;  // 24 characters hold every 64-bit number
  out.append(digits, end);
  out.push_back(tab);
  // Four digits of year are all the field holds (a reader takes nothing else): a time beyond
  // 9999, which a host file or an archive member may carry, is written as not known.
  if (modified.known() && modified.year >= 1 && modified.year <= 9999) {
    std::string year = std::to_string(modified.year);
    out.append(4 - std::min<std::size_t>(4, year.size()), '0');
    out += year;
    out.push_back('-');
    append_two(out, modified.month);
    out.push_back('-');
    append_two(out, modified.day);
    out.push_back(' ');
    append_two(out, modified.hour);
    out.push_back(':');
    append_two(out, modified.minute);
    out.push_back(':');
    append_two(out, modified.second);
  }
  out.push_back(tab);
  out += std::to_string(folder);
  out.push_back(tab);
  append_text(out, name, /*escape_backslash=*/true);
  out.push_back(line_feed);
}

}  // namespace talvor
