#include "listing/name_glob.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/utf8.h"

namespace talvor {
namespace {

// A byte that is not UTF-8 stands for itself, apart from every real character.
constexpr char32_t stray_byte_base = 0x110000;

// The code point at text[at] and its length; a stray byte as stray_byte_base + byte.
char32_t next_character(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  Utf8Step step = next_utf8(text, at);
  at += step.length;
  return step.code_point ? *step.code_point : stray_byte_base + lead;
}

// The small forms of the first 0x250 code points (ASCII, Latin-1, Latin Extended-A and -B),
// computed once; the rest asks the locale.
class CaseTable {
 public:
  CaseTable() : locale_(::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr)) {
    for (char32_t c = 0; c < table_.size(); ++c) table_[c] = fold(c);
  }
  ~CaseTable() {
    if (locale_ != nullptr) ::freelocale(locale_);
  }
  CaseTable(const CaseTable&) = delete;
  CaseTable& operator=(const CaseTable&) = delete;

  char32_t operator()(char32_t c) const { return c < table_.size() ? table_[c] : fold(c); }

 private:
  char32_t fold(char32_t c) const {
    if (c >= 'A' && c <= 'Z') return c - 'A' + 'a';
    if (c < 0x80 || c >= stray_byte_base || locale_ == nullptr) return c;
    return static_cast<char32_t>(::towlower_l(static_cast<wint_t>(c), locale_));
  }

  locale_t locale_;
  std::array<char32_t, 0x250> table_{};
};

const CaseTable& case_table() {
  static const CaseTable table;
  return table;
}

// folded_case, with ASCII folded here and now (the common case in a long search).
inline char32_t quick_fold(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
  return case_table()(c);
}

// The first bytes of the characters beyond ASCII whose small form is ASCII: those of the Basic
// Multilingual Plane found once, and every first byte of a character beyond it.
const std::array<bool, 256>& ascii_folding_leads() {
  static const std::array<bool, 256> leads = [] {
    std::array<bool, 256> table{};
    for (char32_t c = 0x80; c < 0x10000; ++c) {
      if (quick_fold(c) >= 0x80) continue;
      table[c < 0x800 ? 0xC0 | (c >> 6) : 0xE0 | (c >> 12)] = true;
    }
    for (std::size_t lead = 0xF0; lead < table.size(); ++lead) table[lead] = true;
    return table;
  }();
  return leads;
}

}  // namespace

char32_t folded_case(char32_t c) { return case_table()(c); }

std::optional<NameGlob> NameGlob::compile(std::string_view pattern, std::string& error) {
  if (!is_valid_utf8(pattern)) {
    error = "geen geldige UTF-8";
    return std::nullopt;
  }
  NameGlob glob;
  for (std::size_t at = 0; at < pattern.size();) {
    const char32_t c = next_character(pattern, at);
    Token token;
    if (c == '*') {
      if (!glob.tokens_.empty() && glob.tokens_.back().kind == Kind::any_run) continue;  // "**" is "*"
      token.kind = Kind::any_run;
    } else if (c == '?') {
      token.kind = Kind::any_one;
    } else if (c == '[') {
      token.kind = Kind::set;
      token.first_range = static_cast<std::uint32_t>(glob.ranges_.size());
      std::size_t inside = at;
      if (inside < pattern.size() && (pattern[inside] == '!' || pattern[inside] == '^')) {
        token.negated = true;
        ++inside;
      }
      bool closed = false;
      bool first = true;
      while (inside < pattern.size()) {
        char32_t low = next_character(pattern, inside);
        if (low == ']' && !first) {
          closed = true;
          break;
        }
        first = false;
        char32_t high = low;
        if (inside + 1 < pattern.size() && pattern[inside] == '-' && pattern[inside + 1] != ']') {
          ++inside;
          high = next_character(pattern, inside);
        }
        glob.ranges_.emplace_back(low, high);
      }
      if (!closed) {
        error = "\"[\" zonder \"]\"";
        return std::nullopt;
      }
      token.range_count = static_cast<std::uint32_t>(glob.ranges_.size()) - token.first_range;
      at = inside;
    } else {
      token.character = folded_case(c);
    }
    glob.tokens_.push_back(token);
  }
  std::string run;
  for (const Token& token : glob.tokens_) {
    if (token.kind == Kind::literal && token.character < 0x80) {
      run.push_back(static_cast<char>(token.character));
    } else {
      run.clear();
    }
    if (run.size() > glob.needle_.size()) glob.needle_ = run;
  }
  const std::size_t count = glob.tokens_.size();
  glob.needle_is_all_ = !glob.needle_.empty() && count == glob.needle_.size() + 2 &&
                        glob.tokens_.front().kind == Kind::any_run && glob.tokens_.back().kind == Kind::any_run;
  return glob;
}

NameGlob::Needle NameGlob::look_for_needle(std::string_view text) const {
  const std::size_t n = needle_.size();
  if (text.size() < n) return Needle::absent;  // every character takes a byte at least
  auto small = [](unsigned char byte) { return static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte | 0x20 : byte); };
  auto here = [&](std::size_t start) {
    std::size_t i = 0;
    while (i < n && small(static_cast<unsigned char>(text[start + i])) == needle_[i]) ++i;
    return i == n;
  };
  // The needle in any case, found in place: a place where its first character may stand
  // (letters compared with their 0x20 bit set) is tried. Found among ASCII bytes, it stands
  // among the text's characters too, whatever else the text holds.
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  constexpr std::uint64_t highs = 0x8080808080808080ull;
  const char first = needle_[0];
  const auto fold_bit = static_cast<unsigned char>(first >= 'a' && first <= 'z' ? 0x20 : 0);
  const std::size_t last_start = text.size() - n;
  std::uint64_t high_bits = 0;
  std::size_t base = 0;
#if defined(__SSE2__)
  {
    // Sixteen places at a time where the machine compares them at once.
    const __m128i fold = _mm_set1_epi8(static_cast<char>(fold_bit));
    const __m128i wanted = _mm_set1_epi8(first);
    unsigned beyond_ascii = 0;
    for (; base + 16 <= text.size() && base <= last_start; base += 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + base));
      beyond_ascii |= static_cast<unsigned>(_mm_movemask_epi8(block));
      auto places = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(block, fold), wanted)));
      for (; places != 0; places &= places - 1) {
        const std::size_t start = base + static_cast<std::size_t>(std::countr_zero(places));
        if (start <= last_start && here(start)) return Needle::found;
      }
    }
    if (beyond_ascii != 0) high_bits = highs;
  }
#endif
  const std::uint64_t fold = ones * fold_bit;
  const std::uint64_t wanted = ones * static_cast<unsigned char>(first);
  for (; base <= last_start; base += 8) {
    std::uint64_t word = 0;
    const std::size_t count = std::min<std::size_t>(8, text.size() - base);
    std::memcpy(&word, text.data() + base, count);
    high_bits |= word;
    const std::uint64_t x = (word | fold) ^ wanted;  // a zero byte where the first may be
    if (((x - ones) & ~x & highs) == 0) continue;
    for (std::size_t start = base; start < base + count && start <= last_start; ++start) {
      if (here(start)) return Needle::found;
    }
  }
  for (std::size_t at = base; at < text.size(); ++at) high_bits |= static_cast<unsigned char>(text[at]);
  if ((high_bits & highs) == 0) return Needle::absent;  // all ASCII, and the needle is not there

  // Not among the ASCII bytes: a match needs a character outside ASCII whose small form is an
  // ASCII letter (as the Kelvin sign's is "k") to stand for one of the needle's. Only the
  // characters whose first byte some such character has are decoded.
  // No such first byte is a continuation byte, so each is found where it stands; eight bytes
  // of ASCII are passed over at once.
  const std::array<bool, 256>& leads = ascii_folding_leads();
  auto folds_to_ascii = [&](std::size_t at) {
    if (!leads[static_cast<unsigned char>(text[at])]) return false;
    const Utf8Step step = next_utf8(text, at);
    return step.code_point && quick_fold(*step.code_point) < 0x80;
  };
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + at, sizeof word);
    if ((word & highs) == 0) continue;
    for (std::size_t i = at; i < at + 8; ++i) {
      if (folds_to_ascii(i)) return Needle::maybe;
    }
  }
  for (; at < text.size(); ++at) {
    if (folds_to_ascii(at)) return Needle::maybe;
  }
  return Needle::absent;
}

bool NameGlob::set_matches(const Token& token, char32_t c) const {
  const char32_t folded = folded_case(c);
  bool inside = false;
  for (std::uint32_t i = 0; i < token.range_count && !inside; ++i) {
    const auto [low, high] = ranges_[token.first_range + i];
    // A range of letters takes both cases: the character itself, or its small form.
    inside = (c >= low && c <= high) || (folded >= low && folded <= high) ||
             (folded >= folded_case(low) && folded <= folded_case(high));
  }
  return inside != token.negated;
}

bool NameGlob::token_matches(const Token& token, char32_t c) const {
  switch (token.kind) {
    case Kind::literal: return quick_fold(c) == token.character;
    case Kind::any_one: return true;
    case Kind::set: return set_matches(token, c);
    case Kind::any_run: return false;
  }
  return false;
}

bool NameGlob::matches(std::string_view text) const {
  if (!needle_.empty()) {
    const Needle needle = look_for_needle(text);
    if (needle == Needle::absent) return false;
    if (needle == Needle::found && needle_is_all_) return true;
  }
  // The classic walk with one remembered star: on a mismatch the last "*" takes one more
  // character and the tokens after it are tried again from there.
  std::size_t token = 0;
  std::size_t at = 0;
  std::size_t star_token = tokens_.size();  // none yet
  std::size_t star_at = 0;
  while (at < text.size()) {
    if (token < tokens_.size() && tokens_[token].kind == Kind::any_run) {
      star_token = token++;
      star_at = at;
      continue;
    }
    std::size_t next = at;
    const char32_t c = next_character(text, next);
    if (token < tokens_.size() && token_matches(tokens_[token], c)) {
      ++token;
      at = next;
      continue;
    }
    if (star_token == tokens_.size()) return false;
    token = star_token + 1;
    std::size_t skip = star_at;
    (void)next_character(text, skip);
    star_at = skip;
    at = skip;
  }
  while (token < tokens_.size() && tokens_[token].kind == Kind::any_run) ++token;
  return token == tokens_.size();
}

}  // namespace talvor
