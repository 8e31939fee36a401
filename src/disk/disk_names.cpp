#include "disk/disk_names.h"

#include "text/utf8.h"

namespace talvor {
namespace {

constexpr std::string_view forbidden_in_long_names = "/\\:*?\"<>|";

bool is_control(char32_t c) { return c < 0x20 || c == 0x7F; }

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
  std::string name;
  name.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 == units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return false;
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
    if (is_control(c) || (c < 0x80 && forbidden_in_long_names.find(static_cast<char>(c)) != std::string_view::npos)) {
      return false;
    }
    append_utf8(name, c);
  }
  out += name;
  return true;
}

std::string long_name_of_short(std::string_view base, std::string_view extension, bool small_base,
                               bool small_extension, const CodePage& code_page) {
  std::string name;
  name.reserve(base.size() + 1 + extension.size());
  auto append_part = [&](std::string_view part, bool small) {
    for (char c : part) {
      auto b = static_cast<unsigned char>(c);
      append_byte(name, small ? small_letter(b, code_page) : b, code_page);
    }
  };
  append_part(base, small_base);
  if (!extension.empty()) {
    name.push_back('.');
    append_part(extension, small_extension);
  }
  if (name.empty()) name = "_";
  return name;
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
