/*
 * Decodes, checks and encodes UTF-8 strictly. utf8_length classifies a lead byte,
 * decode_utf8_character validates one whole sequence, and next_utf8 steps through a text by
 * building on both. is_valid_utf8 and printable_ascii_end scan long texts by testing eight or
 * sixteen bytes at once, then fall back to byte-wise checks at the first byte that needs them.
 * append_utf8 goes the other way and checks nothing itself.
 */
#include "text/utf8.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace talvor {

int utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 are left out because every two-byte form they begin would be overlong.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

std::optional<char32_t> decode_utf8_character(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(bytes[0]);
  const int length = utf8_length(lead);
  if (length == 0 || bytes.size() != static_cast<std::size_t>(length)) return std::nullopt;
  if (length == 1) return lead;
  // Keeps the lead's payload bits: for length 2, 0x7F >> 2 is 0x1F (five bits); for 3, 0x0F; for
  // 4, 0x07.
  char32_t code_point = lead & (0x7Fu >> length);
  for (int i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    if (!is_utf8_continuation(b)) return std::nullopt;
    // Example: C3 A9 gives 0x03 << 6 | 0x29 = 0xE9 (é).
    code_point = code_point << 6 | (b & 0x3Fu);
  }
  // The smallest code point each length may carry: below it the form is overlong.
  static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  // A lead of 0xF4 can carry up to 0x13FFFF, so the upper bound must be checked here as well.
  if (code_point < smallest[length] || (code_point >= 0xD800 && code_point <= 0xDFFF) || code_point > 0x10FFFF) {
    return std::nullopt;
  }
  return code_point;
}

Utf8Step next_utf8(std::string_view text, std::size_t at) {
  // Reads text[at] unchecked, so at must be below text.size().
  if (static_cast<unsigned char>(text[at]) < 0x80) return {static_cast<char32_t>(text[at]), 1};
  const int length = utf8_length(static_cast<unsigned char>(text[at]));
  // A sequence cut off by the end of text fails here instead of reading past it; the default step
  // passes over one byte.
  if (length == 0 || text.size() - at < static_cast<std::size_t>(length)) return {};
  std::optional<char32_t> code_point = decode_utf8_character(text.substr(at, static_cast<std::size_t>(length)));
  if (!code_point) return {};
  return {code_point, static_cast<std::size_t>(length)};
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    // Runs of ASCII, the common case, eight bytes at a time.
    while (text.size() - at >= 8) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + at, sizeof word);
      // A byte with its high bit set stops the fast run, and the checks below take over from it.
      if ((word & 0x8080808080808080ull) != 0) break;
      at += 8;
    }
    if (at >= text.size()) break;
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
      ++at;
      continue;
    }
    // Two bytes, the common case beyond ASCII (Latin letters): never overlong from 0xC2 on.
    if (lead >= 0xC2 && lead <= 0xDF && text.size() - at >= 2 && (static_cast<unsigned char>(text[at + 1]) & 0xC0) == 0x80) {
      at += 2;
      continue;
    }
    Utf8Step step = next_utf8(text, at);
    if (!step.code_point) return false;
    at += step.length;
  }
  return true;
}

std::size_t printable_ascii_end(std::string_view text, std::size_t at) {
#if defined(__SSE2__)
  // Sixteen bytes at a time: as signed bytes, those beyond ASCII are below 0x20 too.
  const __m128i below = _mm_set1_epi8(0x20);
  const __m128i above = _mm_set1_epi8(0x7E);
  while (text.size() - at >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    const auto outside = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmplt_epi8(block, below), _mm_cmpgt_epi8(block, above))));
    // The lowest set bit of the mask is the first byte in this block outside 0x20..0x7E.
    if (outside != 0) return at + static_cast<std::size_t>(std::countr_zero(outside));
    at += 16;
  }
#endif
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  constexpr std::uint64_t highs = 0x8080808080808080ull;
  // Eight bytes at a time while none is above 0x7E or below 0x20.
  while (text.size() - at >= 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, sizeof word);
    const std::uint64_t deletes = word ^ (ones * 0x7F);
    // The word's own high bits flag bytes from 0x80; (word - 0x20s) & ~word flags bytes below
    // 0x20; the same on word ^ 0x7F flags 0x7F. Borrows may flag later bytes too, but only whether
    // any byte is flagged is used.
    const std::uint64_t outside = (word | ((word - ones * 0x20) & ~word) | ((deletes - ones) & ~deletes)) & highs;
    if (outside != 0) break;
    at += 8;
  }
  while (at < text.size() && static_cast<unsigned char>(text[at]) >= 0x20 && static_cast<unsigned char>(text[at]) < 0x7F) ++at;
  return at;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // Example: U+00E9 gives C3 A9.
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // Example: U+263A gives E2 98 BA.
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace talvor
