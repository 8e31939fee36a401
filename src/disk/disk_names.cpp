#include "disk/disk_names.h"

#include "text/utf8.h"

namespace talvor {
namespace {

// Control characters and what neither VFAT nor Joliet allows in a name.
constexpr bool forbidden_in_long_names(char32_t c) {
  switch (c) {
    case U'/': case U'\\': case U':': case U'*': case U'?': case U'"': case U'<': case U'>': case U'|': case 0x7F:
      return true;
    default:
      return c < 0x20;
  }
}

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
  // Written in place, taken back when a unit turns out unusable: names are read by the hundred
  // thousand.
  const std::size_t start = out.size();
  out.reserve(start + units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c < 0x80) {
      if (forbidden_in_long_names(c)) {
        out.resize(start);
        return false;
      }
      out.push_back(static_cast<char>(c));
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      out.resize(start);  // a surrogate without its other half
      return false;
    }
    append_utf8(out, c);
  }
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
