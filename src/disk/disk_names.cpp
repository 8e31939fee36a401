#include "disk/disk_names.h"

#include <array>

#include "text/utf8.h"


namespace talvor {
namespace {

// Control characters and what neither VFAT nor Joliet allows in a name, of the first 128.
constexpr std::array<bool, 128> forbidden_ascii = [] {
  std::array<bool, 128> table{};
  for (char32_t c = 0; c < 0x20; ++c) table[c] = true;
  for (char c : std::string_view("/\\:*?\"<>|\x7F")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

// A byte of a name that no path part may hold as it is.
bool breaks_a_path(unsigned char b) { return b < 0x20 || b == 0x7F || b == '/' || b == '\\'; }

// The small letter of a code-page capital, or the byte itself.
unsigned char small_letter(unsigned char b, const CodePage& code_page) {
  if (b >= 'A' && b <= 'Z') return static_cast<unsigned char>(b - 'A' + 'a');
  if (b < 0x80) return b;
  for (unsigned c = 0x80; c <= 0xFF; ++c) {
    if (c != b && code_page.upper(static_cast<unsigned char>(c)) == b) return static_cast<unsigned char>(c);
  }
  return b;
}

void append_byte(std::string& out, unsigned char b, const CodePage& code_page) {
  if (breaks_a_path(b)) {
    out.push_back('_');
  } else if (b < 0x80) {
    out.push_back(static_cast<char>(b));
  } else {
    out.append(code_page.glyph(b));
  }
}

}  // namespace

bool append_utf16_name(std::span<const char16_t> units, std::string& out) {
  if (units.empty()) return false;
  if (units[0] == u'.' && (units.size() == 1 || (units.size() == 2 && units[1] == u'.'))) return false;
  // Encoded into a buffer of 3 bytes for each unit (a pair of them takes 4), then appended
  // whole: names are read by the hundred thousand, and each keeps no more room than it needs.
  std::array<char, 1024> room;
  std::string larger;
  if (units.size() * 3 > room.size()) larger.resize(units.size() * 3);
  char* const first = larger.empty() ? room.data() : larger.data();
  char* at = first;
  std::size_t i = 0;
  for (; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c < 0x80) {
      if (forbidden_ascii[c]) break;
      *at++ = static_cast<char>(c);
    } else if (c < 0x800) {
      *at++ = static_cast<char>(0xC0 | c >> 6);
      *at++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0xD800 || c > 0xDFFF) {
      *at++ = static_cast<char>(0xE0 | c >> 12);
      *at++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
      *at++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
      *at++ = static_cast<char>(0xF0 | c >> 18);
      *at++ = static_cast<char>(0x80 | (c >> 12 & 0x3F));
      *at++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
      *at++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      break;  // a surrogate without its other half
    }
  }
  if (i < units.size()) return false;
  out.append(first, static_cast<std::size_t>(at - first));
  return true;
}

std::string long_name_of_short(std::string_view base, std::string_view extension, bool small_base,
                               bool small_extension, const CodePage& code_page) {
  // 11 characters of 4 bytes at most (a code page's glyph), and the dot.
  std::array<char, 11 * 4 + 1> room;
  std::size_t length = 0;
  auto append_part = [&](std::string_view part, bool small) {
    for (char c : part) {
      auto b = static_cast<unsigned char>(c);
      if (small) b = small_letter(b, code_page);
      if (breaks_a_path(b)) {
        room[length++] = '_';
      } else if (b < 0x80) {
        room[length++] = static_cast<char>(b);
      } else {
        std::string_view glyph = code_page.glyph(b);
        for (std::size_t i = 0; i < glyph.size() && i < 4; ++i) room[length++] = glyph[i];
      }
    }
  };
  append_part(base.substr(0, 8), small_base);
  if (!extension.empty()) {
    room[length++] = '.';
    append_part(extension.substr(0, 3), small_extension);
  }
  return length == 0 ? std::string("_") : std::string(room.data(), length);
}

std::string long_name_of_bytes(std::string_view bytes, const CodePage& code_page) {
  std::string name;
  name.reserve(bytes.size());
  if (is_valid_utf8(bytes)) {
    for (char c : bytes) name.push_back(breaks_a_path(static_cast<unsigned char>(c)) ? '_' : c);
  } else {
    for (char c : bytes) append_byte(name, static_cast<unsigned char>(c), code_page);
  }
  // "." and ".." name no entry of a path.
  if (name == "." || name == "..") name.assign(name.size(), '_');
  if (name.empty()) name = "_";
  return name;
}

}  // namespace talvor
