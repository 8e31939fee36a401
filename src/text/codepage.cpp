#include "text/codepage.h"

#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "text/utf8.h"

namespace talvor {

std::string escaped_controls(std::string_view text) {
  constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    const bool c1 = byte == 0xC2 && at + 1 < text.size() && (static_cast<unsigned char>(text[at + 1]) & 0xE0) == 0x80;
    if (!is_control_byte(byte) && !c1) {
      out += text[at];
      continue;
    }
    for (std::size_t k = 0; k < (c1 ? 2u : 1u); ++k) {
      const auto b = static_cast<unsigned char>(text[at + k]);
      out += "\\x";
      out += hex[b >> 4];
      out += hex[b & 0xF];
    }
    if (c1) ++at;
  }
  return out;
}

namespace {

// The screen glyphs DOS shows for the control bytes 0..31 (0 is a blank).
constexpr std::array<char32_t, 32> control_glyphs = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
};
constexpr char32_t delete_glyph = U'\u2302';  // ⌂

// Owns an iconv descriptor for the life of the table construction.
class IconvHandle {
 public:
  IconvHandle(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~IconvHandle() {
    if (ok()) iconv_close(cd_);
  }
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // The UTF-8 text of one byte of the source code page, or empty when iconv cannot convert it.
  std::string_view convert(unsigned char b, std::array<char, 16>& buffer) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    char in = static_cast<char>(b);
    char* in_ptr = &in;
    std::size_t in_left = 1;
    char* out_ptr = buffer.data();
    std::size_t out_left = buffer.size();
    if (iconv(cd_, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<std::size_t>(-1) ||
        in_left != 0) {
      return {};
    }
    return {buffer.data(), buffer.size() - out_left};
  }

 private:
  iconv_t cd_;
};

}  // namespace

CodePage::CodePage(int number) : number_(number == 437 ? 437 : 850) {
  std::string encoded;
  for (unsigned b = 0; b < control_glyphs.size(); ++b) {
    encoded.clear();
    append_utf8(encoded, control_glyphs[b]);
    set_glyph(static_cast<unsigned char>(b), encoded);
  }
  for (unsigned b = 32; b < 127; ++b) {
    const char c = static_cast<char>(b);
    set_glyph(static_cast<unsigned char>(b), {&c, 1});
  }
  encoded.clear();
  append_utf8(encoded, delete_glyph);
  set_glyph(127, encoded);

  IconvHandle converter("UTF-8", number_ == 437 ? "CP437" : "CP850");
  high_bytes_.reserve(128);
  std::array<char, 16> buffer{};
  for (unsigned b = 128; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    const std::string_view utf8 = converter.ok() ? converter.convert(byte, buffer) : std::string_view{};
    const std::optional<char32_t> cp = decode_utf8_character(utf8);
    // Only a single character of the upper range can stand for the byte; an ASCII or control
    // result would make byte_for ambiguous.
    if (!cp || *cp < 0xA0 || utf8.size() > max_glyph_bytes) {
      set_glyph(byte, "?");
      continue;
    }
    set_glyph(byte, utf8);
    high_bytes_.emplace_back(*cp, byte);
  }
  // Stable, so that should a character appear twice the lower byte wins.
  std::stable_sort(high_bytes_.begin(), high_bytes_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  for (unsigned b = 0; b < 256; ++b) upper_[b] = static_cast<unsigned char>(b >= 'a' && b <= 'z' ? b - 'a' + 'A' : b);
  // Upper-casing beyond ASCII needs a character table; the C.UTF-8 locale has one and does
  // not depend on the user's settings.
  if (locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr); locale != nullptr) {
    for (const auto& [code_point, byte] : high_bytes_) {
      const auto capital = static_cast<char32_t>(::towupper_l(static_cast<wint_t>(code_point), locale));
      const int capital_byte = capital != code_point ? byte_for(capital) : -1;
      if (capital_byte >= 0) upper_[byte] = static_cast<unsigned char>(capital_byte);
    }
    ::freelocale(locale);
  }
}

void CodePage::set_glyph(unsigned char b, std::string_view utf8) {
  std::memcpy(&glyph_bytes_[b * max_glyph_bytes], utf8.data(), utf8.size());
  glyph_sizes_[b] = static_cast<unsigned char>(utf8.size());
}

std::string_view CodePage::glyph(unsigned char b) const {
  return {&glyph_bytes_[b * max_glyph_bytes], glyph_sizes_[b]};
}

int CodePage::byte_for(char32_t code_point) const {
  if (code_point >= 32 && code_point <= 126) return static_cast<int>(code_point);
  const auto it = std::lower_bound(
      high_bytes_.begin(), high_bytes_.end(), code_point,
      [](const std::pair<char32_t, unsigned char>& entry, char32_t cp) { return entry.first < cp; });
  if (it == high_bytes_.end() || it->first != code_point) return -1;
  return it->second;
}

int code_page_number_for(const char* setting) {
  if (setting != nullptr && std::strcmp(setting, "437") == 0) return 437;
  return 850;
}

const CodePage& active_code_page() {
  static const CodePage page(code_page_number_for(std::getenv("TALVOR_CODEPAGE")));
  return page;
}

}  // namespace talvor
