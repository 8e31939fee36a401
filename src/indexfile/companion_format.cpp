#include "indexfile/companion_format.h"

#include <charconv>
#include <cstring>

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

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Undoes the escapes of a field into out; false for a "%" not followed by two hex digits.
bool unescape(std::string_view field, std::string& out) {
  if (std::memchr(field.data(), '%', field.size()) == nullptr) {  // the common case: nothing escaped
    out.assign(field);
    return true;
  }
  out.clear();
  out.reserve(field.size());
  for (std::size_t at = 0; at < field.size(); ++at) {
    char c = field[at];
    if (c == '%') {
      if (field.size() - at < 3) return false;
      const int high = hex_value(field[at + 1]);
      const int low = hex_value(field[at + 2]);
      if (high < 0 || low < 0) return false;
      out.push_back(static_cast<char>(high << 4 | low));
      at += 2;
    } else {
      out.push_back(c);
    }
  }
  return true;
}

// A path field into the path form of CompanionLine: each "\" of the field separates folders; a
// "\" decoded from %5C belongs to a name and is held as NUL.
bool decode_path(std::string_view field, std::string& path) {
  if (field.empty() || field[0] != '\\') return false;
  if (std::memchr(field.data(), '%', field.size()) == nullptr) {
    // Nothing escaped, so no name holds a "\" of its own: the field is the path, once no part
    // of it is empty ("\\" or a trailing "\" after a folder).
    if (field.find("\\\\") != std::string_view::npos || (field.size() > 1 && field.back() == '\\')) return false;
    if (std::memchr(field.data(), '\0', field.size()) != nullptr) return false;
    path.assign(field);
    return true;
  }
  path.clear();
  std::string part;
  for (std::size_t start = 1;;) {
    std::size_t separator = field.find('\\', start);
    std::string_view escaped = field.substr(start, separator == std::string_view::npos ? std::string_view::npos : separator - start);
    if (!unescape(escaped, part)) return false;
    if (part.find('\0') != std::string::npos) return false;
    if (!(escaped.empty() && separator == std::string_view::npos && path.empty())) {
      if (part.empty()) return false;  // "\\" or a trailing "\": no folder has an empty name
      path.push_back('\\');
      for (char c : part) path.push_back(c == '\\' ? '\0' : c);
    }
    if (separator == std::string_view::npos) break;
    start = separator + 1;
  }
  if (path.empty()) path = "\\";
  return true;
}

void append_two(std::string& out, int value) {
  out.push_back(static_cast<char>('0' + value / 10 % 10));
  out.push_back(static_cast<char>('0' + value % 10));
}

bool parse_digits(std::string_view text, int& value) {
  value = 0;
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// "YYYY-MM-DD HH:MM:SS" or empty.
bool parse_wall_clock(std::string_view text, WallClock& clock) {
  clock = {};
  if (text.empty()) return true;
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' || text[16] != ':') {
    return false;
  }
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!parse_digits(text.substr(0, 4), year) || !parse_digits(text.substr(5, 2), month) ||
      !parse_digits(text.substr(8, 2), day) || !parse_digits(text.substr(11, 2), hour) ||
      !parse_digits(text.substr(14, 2), minute) || !parse_digits(text.substr(17, 2), second)) {
    return false;
  }
  if (year == 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
    return false;
  }
  clock = {static_cast<std::int16_t>(year), static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day),
           static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute), static_cast<std::uint8_t>(second)};
  return true;
}

}  // namespace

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

std::string companion_header_line(std::uint64_t entry_lines) {
  std::string line(companion_header);
  line.push_back(tab);
  line += std::to_string(entry_lines);
  line.push_back(line_feed);
  return line;
}

void append_path_part(std::string& path, std::string_view folder_name) {
  path.push_back('\\');
  // Kept raw here; append_companion_line escapes the rest. A "\" of the name itself is marked
  // with a byte no name holds (NUL), turned into %5C when the line is written.
  for (char c : folder_name) path.push_back(c == '\\' ? '\0' : c);
}

void append_companion_line(std::string& out, const EntryKey& key, std::uint64_t bytes, const WallClock& modified,
                           std::string_view path, std::string_view name) {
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
  if (modified.known()) {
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
  if (path.empty()) path = "\\";
  // The path's separators stay; a name's own "\" (marked NUL by append_path_part) is escaped.
  for (std::size_t start = 0; start < path.size();) {
    std::size_t separator = path.find('\\', start);
    std::size_t end_of_part = separator == std::string_view::npos ? path.size() : separator;
    std::string part(path.substr(start, end_of_part - start));
    for (char& c : part)
      if (c == '\0') c = '\\';
    append_text(out, part, /*escape_backslash=*/true);
    if (separator == std::string_view::npos) break;
    out.push_back('\\');
    start = separator + 1;
  }
  out.push_back(tab);
  append_text(out, name, /*escape_backslash=*/true);
  out.push_back(line_feed);
}

CompanionReader::CompanionReader(std::string_view bytes) : bytes_(bytes) {
  std::size_t end = bytes_.find(line_feed);
  if (end == std::string_view::npos) return;
  std::string_view header = bytes_.substr(0, end);
  at_ = end + 1;
  std::size_t separator = header.find(tab);
  if (separator == std::string_view::npos || header.substr(0, separator) != companion_header) return;
  std::string_view count = header.substr(separator + 1);
  auto [ptr, error] = std::from_chars(count.data(), count.data() + count.size(), expected_lines_);
  header_valid_ = error == std::errc() && ptr == count.data() + count.size() && !count.empty();
}

bool CompanionReader::fail(std::string why) {
  if (damage_.empty()) damage_ = std::move(why);
  at_ = bytes_.size();
  return false;
}

bool CompanionReader::next(CompanionLine& line) {
  if (!header_valid_) return false;
  if (damaged() || at_ >= bytes_.size()) {
    if (!damaged() && lines_read_ != expected_lines_) return fail("afgebroken");
    return false;
  }
  std::size_t end = bytes_.find(line_feed, at_);
  if (end == std::string_view::npos) return fail("afgebroken");
  std::string_view text = bytes_.substr(at_, end - at_);
  at_ = end + 1;
  if (++lines_read_ > expected_lines_) return fail("meer regels dan aangekondigd");
  if (!is_valid_utf8(text)) return fail("geen geldige UTF-8 in regel " + std::to_string(lines_read_ + 1));

  std::string_view fields[5];
  std::size_t count = 0;
  for (std::size_t start = 0; count < 5;) {
    std::size_t separator = text.find(tab, start);
    fields[count++] = text.substr(start, separator == std::string_view::npos ? std::string_view::npos : separator - start);
    if (separator == std::string_view::npos) break;
    start = separator + 1;
    if (count == 5) return fail("te veel velden in regel " + std::to_string(lines_read_ + 1));
  }
  const std::string where = " in regel " + std::to_string(lines_read_ + 1);
  if (count != 5) return fail("te weinig velden" + where);

  std::string key;
  if (!unescape(fields[0], key) || key.size() != key_width) return fail("ongeldige sleutel" + where);
  std::memcpy(line.key.data(), key.data(), key_width);
  auto [ptr, error] = std::from_chars(fields[1].data(), fields[1].data() + fields[1].size(), line.bytes);
  if (error != std::errc() || ptr != fields[1].data() + fields[1].size() || fields[1].empty()) {
    return fail("ongeldige grootte" + where);
  }
  if (!parse_wall_clock(fields[2], line.modified)) return fail("ongeldige datum" + where);
  if (!decode_path(fields[3], line.path)) return fail("ongeldig pad" + where);
  if (fields[4].empty() || !unescape(fields[4], line.name)) return fail("ongeldige naam" + where);
  return true;
}

}  // namespace talvor
