// Reading companion files (companion_format.h): a buffer at a time when the bytes come from a
// source. An entry line laid out as every writer lays it out is read in place, field by field,
// as its end is looked for; any other line is found by a pass that notes bytes beyond ASCII and
// read in full, which also says what is wrong with it.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "indexfile/companion_format.h"
#include "indexfile/companion_line.h"
#include "text/utf8.h"

namespace talvor {
namespace {

constexpr char tab = '\t';
constexpr char line_feed = '\n';
// What a reader with a source holds at a time: well inside a core's cache.
constexpr std::size_t read_buffer_size = std::size_t{256} << 10;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Undoes the escapes of a field (holding at least one "%") into out; false for a "%" not
// followed by two hex digits.
bool unescape_into(std::string_view field, std::string& out) {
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

bool has_escape(std::string_view field) { return std::memchr(field.data(), '%', field.size()) != nullptr; }

// A number of digits only (leading zeros allowed), at least one, that fits Number.
template <typename Number>
bool parse_decimal(std::string_view text, Number& number) {
  if (text.empty()) return false;
  Number value = 0;
  for (char c : text) {
    const auto digit = static_cast<unsigned>(static_cast<unsigned char>(c) - '0');
    constexpr Number most = std::numeric_limits<Number>::max();
    if (digit > 9 || value > most / 10 || (value == most / 10 && digit > most % 10)) return false;
    value = static_cast<Number>(value * 10 + digit);
  }
  number = value;
  return true;
}

// A folder number: digits only, no more than 32 bits.
bool parse_folder_number(std::string_view text, std::uint32_t& number) { return parse_decimal(text, number); }

constexpr std::uint64_t ones = 0x0101010101010101ull;
constexpr std::uint64_t highs = 0x8080808080808080ull;

// Eight bytes with the first in the lowest bits, whatever the machine's byte order.
std::uint64_t load_word(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// Eight bytes that hold digits where separators (a mask of whole bytes) does not, and exactly
// the bytes of expected where it does; their digits' values in place, else false.
bool digits_around(std::uint64_t word, std::uint64_t separators, std::uint64_t expected, std::uint64_t& values) {
  if ((word & separators) != expected) return false;
  const std::uint64_t digits = (word & ~separators) | (ones * '0' & separators);
  // Each byte is 0x30..0x39: its high half is 3, and adding 6 does not carry out of its low half.
  if (((digits & (ones * 0xF0)) | (((digits + ones * 0x06) & (ones * 0xF0)) >> 4)) != ones * 0x33) return false;
  values = digits - ones * '0';
  return true;
}

// "YYYY-MM-DD HH:MM:SS" or empty. Read as three words of eight bytes, the last one overlapping
// the second: "YYYY-MM-", "DD HH:MM", "HH:MM:SS".
[[gnu::always_inline]] inline bool parse_wall_clock(std::string_view text, WallClock& clock) {
  clock = {};
  if (text.empty()) return true;
  if (text.size() != 19) return false;
  // Separators at bytes 4 and 7 of a word, or at 2 and 5: where they stand, and what they are.
  auto placed = [](unsigned first, unsigned second, std::uint64_t a, std::uint64_t b) {
    return a << (8 * first) | b << (8 * second);
  };
  std::uint64_t date = 0, middle = 0, time = 0;
  if (!digits_around(load_word(text.data()), placed(4, 7, 0xFF, 0xFF), placed(4, 7, '-', '-'), date) ||
      !digits_around(load_word(text.data() + 8), placed(2, 5, 0xFF, 0xFF), placed(2, 5, ' ', ':'), middle) ||
      !digits_around(load_word(text.data() + 11), placed(2, 5, 0xFF, 0xFF), placed(2, 5, ':', ':'), time)) {
    return false;
  }
  // Byte n of a word's pairs is the number its digits n and n + 1 make (a separator is a 0); no
  // byte carries into the next, each being at most 99.
  auto pairs = [](std::uint64_t values) { return values * 10 + (values >> 8); };
  auto pair = [](std::uint64_t values, int at) { return static_cast<int>(values >> (8 * at) & 0xFF); };
  date = pairs(date);
  middle = pairs(middle);
  time = pairs(time);
  const int year = pair(date, 0) * 100 + pair(date, 2), month = pair(date, 5), day = pair(middle, 0);
  const int hour = pair(time, 0), minute = pair(time, 3), second = pair(time, 6);
  if (year <= 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return false;
  clock = {static_cast<std::int16_t>(year), static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day),
           static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute), static_cast<std::uint8_t>(second)};
  return true;
}

// An entry line's shape: where its first four tabs are, how many it holds, and which fields
// hold a "%" (bit f for field f; a fifth tab's field counts as the name's).
struct LineShape {
  std::size_t tabs[4] = {};
  std::size_t tab_count = 0;
  unsigned escaped = 0;
};

// The high bit of each byte of word that equals byte, and no other bit.
std::uint64_t bytes_equal(std::uint64_t word, char byte) {
  constexpr std::uint64_t low_bits = ~highs;
  const std::uint64_t x = word ^ (ones * static_cast<unsigned char>(byte));
  return ~(((x & low_bits) + low_bits) | x | low_bits);
}

// The shape of a line's text (without its line end), eight bytes at a time: the tabs and the
// "%" of a word are found as bits of it.
LineShape line_shape(std::string_view text) {
  LineShape shape;
  // Notes what a word's bits say, for the bytes below limit (a mask of the low bits).
  auto note = [&](std::size_t at, std::uint64_t word, std::uint64_t limit) {
    std::uint64_t percents = bytes_equal(word, '%') & limit;
    std::uint64_t tabs = bytes_equal(word, tab) & limit;
    while (percents != 0) {  // which field it is in, by the tabs before it
      const std::uint64_t bit = percents & (~percents + 1);
      const std::size_t field = shape.tab_count + static_cast<std::size_t>(std::popcount(tabs & (bit - 1)));
      shape.escaped |= 1u << std::min<std::size_t>(field, 4);
      percents &= percents - 1;
    }
    while (tabs != 0) {
      if (shape.tab_count < 4) shape.tabs[shape.tab_count] = at + static_cast<std::size_t>(std::countr_zero(tabs)) / 8;
      ++shape.tab_count;
      tabs &= tabs - 1;
    }
  };
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) note(at, load_word(text.data() + at), ~std::uint64_t{0});
  for (; at < text.size(); ++at) note(at, static_cast<unsigned char>(text[at]), 0xFF);
  return shape;
}

}  // namespace

namespace companion_detail {

std::size_t find_line_end(std::string_view bytes, std::size_t start, LineSummary& summary) {
  std::uint64_t seen = 0;  // the bytes' high bits
  auto done = [&](std::size_t end) {
    summary.ascii = (seen & highs) == 0;
    return end;
  };
  std::size_t at = start;
#if defined(__SSE2__)
  // Sixteen bytes at a time where the machine compares them at once.
  const __m128i line_feeds = _mm_set1_epi8(line_feed);
  unsigned beyond_ascii = 0;
  for (; at + 16 <= bytes.size(); at += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + at));
    const auto ends = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, line_feeds)));
    const unsigned limit = ends == 0 ? 0xFFFFu : (1u << std::countr_zero(ends)) - 1;
    beyond_ascii |= static_cast<unsigned>(_mm_movemask_epi8(block)) & limit;
    if (ends != 0) {
      seen = beyond_ascii != 0 ? highs : 0;
      return done(at + static_cast<std::size_t>(std::countr_zero(ends)));
    }
  }
  seen = beyond_ascii != 0 ? highs : 0;
#endif
  for (; at + 8 <= bytes.size(); at += 8) {
    const std::uint64_t word = load_word(bytes.data() + at);
    const std::uint64_t ends = bytes_equal(word, line_feed);
    const std::uint64_t limit = ends == 0 ? ~std::uint64_t{0} : (std::uint64_t{1} << (std::countr_zero(ends) & ~7)) - 1;
    seen |= word & limit;
    if (ends != 0) return done(at + static_cast<std::size_t>(std::countr_zero(ends)) / 8);
  }
  for (; at < bytes.size(); ++at) {
    const char c = bytes[at];
    if (c == line_feed) return done(at);
    seen |= static_cast<unsigned char>(c);
  }
  return done(std::string_view::npos);
}

std::size_t read_plain_entry(std::string_view bytes, std::size_t start, std::uint64_t folders, CompanionLine& line) {
  constexpr std::size_t none = std::string_view::npos;
  const char* const base = bytes.data();
  const std::size_t size = bytes.size();
  // Room for the key and its tab, read as a block, and for the shortest rest of a line.
  if (size - start < 32) return none;
  std::size_t at = start;
  {
    // The key: fourteen bytes, none of them a tab, a line feed, a "%" or beyond ASCII.
#if defined(__SSE2__)
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + at));  // and its tab, and one more
    const __m128i tabs = _mm_cmpeq_epi8(head, _mm_set1_epi8(tab));
    const auto wrong = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
        _mm_or_si128(tabs, head), _mm_or_si128(_mm_cmpeq_epi8(head, _mm_set1_epi8(line_feed)),
                                               _mm_cmpeq_epi8(head, _mm_set1_epi8('%'))))));
    const auto tab_bits = static_cast<unsigned>(_mm_movemask_epi8(tabs));
    if ((wrong & ((1u << key_width) - 1)) != 0 || (tab_bits >> key_width & 1) == 0) return none;
#else
    std::uint64_t head = load_word(base + at);
    std::uint64_t tail = load_word(base + at + 6);  // bytes 6..13
    const std::uint64_t wrong = bytes_equal(head, tab) | bytes_equal(head, line_feed) | bytes_equal(head, '%') | head |
                                bytes_equal(tail, tab) | bytes_equal(tail, line_feed) | bytes_equal(tail, '%') | tail;
    if ((wrong & highs) != 0 || base[at + key_width] != tab) return none;
#endif
  }
  std::memcpy(line.key.data(), base + at, key_width);
  at += key_width + 1;

  // A number of at most most digits, ended by a tab.
  auto number = [&](std::size_t most, std::uint64_t& value) {
    std::size_t count = 0;
    if (size - at >= 8) {
      const std::uint64_t word = load_word(base + at);
      // A byte is a digit when its high half is 3 and adding 6 to it leaves that so.
      const std::uint64_t off = ((word & (ones * 0xF0)) ^ (ones * 0x30)) |
                                ((((word & (ones * 0x7F)) + ones * 0x06) & (ones * 0xF0)) ^ (ones * 0x30));
      const std::uint64_t non_digits = (((off & ~highs) + ~highs) | off) & highs;
      count = non_digits == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(non_digits)) / 8;
      if (count != 0 && count < 8) {
        // The digits moved to the top, below them zeros: then pairs, fours and eights summed.
        std::uint64_t digits = (word & (ones * 0x0F)) << (8 * (8 - count));
        digits = (digits * 2561) >> 8;
        digits = ((digits & 0x00FF00FF00FF00FFull) * 6553601) >> 16;
        digits = ((digits & 0x0000FFFF0000FFFFull) * 42949672960001ull) >> 32;
        value = digits;
      }
    }
    if (count == 0 || count >= 8) {  // near the end of the bytes, or a long number
      const std::size_t first = at;
      value = 0;
      auto digit = [&] { return static_cast<unsigned>(static_cast<unsigned char>(base[at]) - '0'); };
      while (at < size && digit() <= 9 && at - first <= most) {
        value = value * 10 + digit();
        ++at;
      }
      count = at - first;
      at = first;
    }
    if (count == 0 || count > most || size - at <= count || base[at + count] != tab) return false;
    at += count + 1;
    return true;
  };
  std::uint64_t file_bytes = 0;
  if (!number(19, file_bytes) || at >= size) return none;
  if (base[at] == tab) {
    line.modified = {};
    ++at;
  } else {
    constexpr std::size_t clock_width = 19;
    if (size - at <= clock_width || base[at + clock_width] != tab ||
        !parse_wall_clock(std::string_view(base + at, clock_width), line.modified)) {
      return none;
    }
    at += clock_width + 1;
  }
  std::uint64_t folder = 0;
  if (!number(9, folder) || folder > folders) return none;

  // The name: up to the line feed, with no tab and no "%"; beyond ASCII only as UTF-8.
  const std::size_t name_start = at;
  std::uint64_t marks = 0;  // the high bits of bytes whose UTF-8 is still to be checked
  std::size_t end = none;
#if defined(__SSE2__)
  {
    const __m128i line_feeds = _mm_set1_epi8(line_feed);
    const __m128i tab_bytes = _mm_set1_epi8(tab);
    const __m128i percent_bytes = _mm_set1_epi8('%');
    // Bytes as signed: 0x80-0xBF (continuations) are below -64, 0xC2-0xDF (the leads of two
    // bytes, Latin letters among them) between -63 and -32, exclusive.
    const __m128i below_leads = _mm_set1_epi8(-64);
    const __m128i above_overlong = _mm_set1_epi8(-63);
    const __m128i below_longer = _mm_set1_epi8(-32);
    unsigned fields = 0;
    // Whether every byte beyond ASCII so far is part of a sequence of two bytes; any other (a
    // longer one, or a wrong one) is left to the full check.
    bool pairs_only = true;
    unsigned beyond_ascii = 0;
    unsigned lead_before = 0;  // a lead as the previous block's last byte
    for (; at + 16 <= size; at += 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + at));
      const auto ends = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, line_feeds)));
      const unsigned limit = ends == 0 ? 0xFFFFu : (1u << std::countr_zero(ends)) - 1;
      fields |= static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, tab_bytes),
                                                                      _mm_cmpeq_epi8(block, percent_bytes)))) & limit;
      const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(block)) & limit;
      if ((high | lead_before) != 0) {
        const unsigned follows = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(block, below_leads))) & limit;
        const unsigned leads = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(
                                   _mm_cmpgt_epi8(block, above_overlong), _mm_cmplt_epi8(block, below_longer)))) & limit;
        // Each continuation right after a lead and each lead before one (a lead the line's end
        // cuts off has none); nothing else beyond ASCII.
        pairs_only = pairs_only && follows == ((leads << 1 | lead_before) & 0xFFFF) && high == (follows | leads);
        lead_before = leads >> 15;
        beyond_ascii |= high;
      }
      if (ends != 0) {
        end = at + static_cast<std::size_t>(std::countr_zero(ends));
        break;
      }
    }
    if (fields != 0) return none;
    // A lead as the last byte before the bytes' last few leaves its pair to the full check.
    if ((beyond_ascii != 0 && !pairs_only) || (end == none && lead_before != 0)) marks = highs;
  }
#endif
  for (; end == none && at < size; ++at) {
    const char c = base[at];
    if (c == line_feed) {
      end = at;
    } else {
      if (c == tab || c == '%') return none;
      marks |= static_cast<unsigned char>(c);
    }
  }
  if (end == none || end == name_start) return none;
  const std::string_view name(base + name_start, end - name_start);
  // A name the blocks left unsure of, or whose end they did not reach, is checked whole.
  if ((marks & highs) != 0 && !is_valid_utf8(name)) return none;
  line.bytes = file_bytes;
  line.folder = static_cast<std::uint32_t>(folder);
  line.name = name;
  return end;
}

const char* read_entry_fields(std::string_view text, std::uint64_t folders, CompanionLine& line, std::string& unescaped) {
  const LineShape shape = line_shape(text);
  // Five fields: four ended by a tab, the name ended by the line end (and holding no tab).
  if (shape.tab_count < 4) return "te weinig velden";
  if (shape.tab_count > 4) return "te veel velden";
  auto between = [&text](std::size_t from, std::size_t to) { return std::string_view(text.data() + from, to - from); };
  const std::string_view fields[5] = {between(0, shape.tabs[0]), between(shape.tabs[0] + 1, shape.tabs[1]),
                                      between(shape.tabs[1] + 1, shape.tabs[2]), between(shape.tabs[2] + 1, shape.tabs[3]),
                                      between(shape.tabs[3] + 1, text.size())};
  if ((shape.escaped & 1) == 0) {
    if (fields[0].size() != key_width) return "ongeldige sleutel";
    std::memcpy(line.key.data(), fields[0].data(), key_width);
  } else {
    if (!unescape_into(fields[0], unescaped) || unescaped.size() != key_width) return "ongeldige sleutel";
    std::memcpy(line.key.data(), unescaped.data(), key_width);
  }
  if (!parse_decimal(fields[1], line.bytes)) return "ongeldige grootte";
  if (!parse_wall_clock(fields[2], line.modified)) return "ongeldige datum";
  if (!parse_folder_number(fields[3], line.folder) || line.folder > folders) return "ongeldige folder";
  if (fields[4].empty()) return "ongeldige naam";
  if ((shape.escaped & 16) == 0) {
    line.name = fields[4];
  } else {
    if (!unescape_into(fields[4], unescaped)) return "ongeldige naam";
    line.name = unescaped;
  }
  return nullptr;
}

const char* read_entry_line(std::string_view text, const LineSummary& summary, std::uint64_t folders,
                            CompanionLine& line, std::string& unescaped) {
  if (!summary.ascii && !is_valid_utf8(text)) return "geen geldige UTF-8";
  return read_entry_fields(text, folders, line, unescaped);
}

}  // namespace companion_detail

using namespace companion_detail;

CompanionReader::CompanionReader(std::string_view bytes) : bytes_(bytes) { read_header(); }

CompanionReader::CompanionReader(CompanionSource& source) : source_(&source) {
  buffer_.resize(read_buffer_size);
  read_header();
}

bool CompanionReader::refill() {
  if (source_ == nullptr) return false;
  // What is left moves to the front; a line that fills the whole buffer makes it grow.
  const std::size_t left = bytes_.size() - std::min(at_, bytes_.size());
  dropped_ += bytes_.size() - left;
  if (left != 0 && bytes_.data() + at_ != buffer_.data()) std::memmove(buffer_.data(), bytes_.data() + at_, left);
  if (left == buffer_.size()) buffer_.resize(buffer_.size() * 2);
  std::size_t filled = left;
  bool more = false;
  // Each read adds bytes or ends the loop, so the buffer's size bounds it.
  while (filled < buffer_.size()) {
    std::size_t got = 0;
    if (!source_->read(buffer_.data() + filled, buffer_.size() - filled, got)) {
      source_ = nullptr;
      bytes_ = std::string_view(buffer_.data(), filled);
      at_ = 0;
      return fail("niet te lezen");
    }
    if (got == 0) {
      source_ = nullptr;
      break;
    }
    filled += got;
    more = true;
  }
  bytes_ = std::string_view(buffer_.data(), filled);
  at_ = 0;
  return more;
}

bool CompanionReader::at_end() {
  while (at_ >= bytes_.size()) {
    if (!refill()) return true;
  }
  return false;
}

std::size_t CompanionReader::next_line_end() {
  std::size_t from = at_;
  for (;;) {
    const std::size_t end = bytes_.find(line_feed, from);
    if (end != std::string_view::npos) return end;
    const std::size_t searched = bytes_.size() - at_;  // no line feed in these bytes
    if (!refill()) return std::string_view::npos;
    from = searched;
  }
}

void CompanionReader::read_header() {
  const std::size_t end = next_line_end();
  if (end == std::string_view::npos) return;
  std::string_view header = bytes_.substr(at_, end - at_);
  at_ = end + 1;
  std::size_t first = header.find(tab);
  if (first == std::string_view::npos || header.substr(0, first) != companion_header) return;
  std::size_t second = header.find(tab, first + 1);
  if (second == std::string_view::npos) return;
  auto number = [](std::string_view text, std::uint64_t& value) {
    auto [ptr, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && ptr == text.data() + text.size() && !text.empty();
  };
  header_valid_ = number(header.substr(first + 1, second - first - 1), expected_folders_) &&
                  number(header.substr(second + 1), expected_lines_) && expected_folders_ < UINT32_MAX;
}

bool CompanionReader::fail(std::string why) {
  if (damage_.empty()) damage_ = std::move(why);
  at_ = bytes_.size();
  source_ = nullptr;  // nothing more is read
  return false;
}

bool CompanionReader::fail_here(const char* why) {
  // The header is line 1; the line being read is counted already.
  return fail(why + (" in regel " + std::to_string(folders_read_ + lines_read_ + 1)));
}

bool CompanionReader::unescape(std::string_view field, std::string_view& text) {
  if (!has_escape(field)) {  // the common case: nothing escaped
    text = field;
    return true;
  }
  if (!unescape_into(field, unescaped_)) return false;
  text = unescaped_;
  return true;
}

bool CompanionReader::take_line(std::string_view& text) {
  const std::size_t end = next_line_end();
  if (end == std::string_view::npos) return damaged() ? false : fail("afgebroken");
  text = bytes_.substr(at_, end - at_);
  at_ = end + 1;
  if (!is_valid_utf8(text)) return fail_here("geen geldige UTF-8");
  return true;
}

bool CompanionReader::next_folder(CompanionFolder& folder) {
  if (!header_valid_ || damaged() || folders_read_ >= expected_folders_) return false;
  std::string_view text;
  ++folders_read_;
  if (!take_line(text)) return false;
  const std::size_t separator = text.find(tab);
  if (separator == std::string_view::npos) return fail_here("ongeldige folder");
  if (!parse_folder_number(text.substr(0, separator), folder.parent) || folder.parent >= folders_read_) {
    return fail_here("ongeldige folder");
  }
  const std::string_view name = text.substr(separator + 1);
  if (name.empty() || name.find(tab) != std::string_view::npos || !unescape(name, folder.name)) {
    return fail_here("ongeldige foldernaam");
  }
  return true;
}

bool CompanionReader::next(CompanionLine& line) {
  if (!header_valid_ || damaged()) return false;
  if (folders_read_ != expected_folders_) return fail("folders niet gelezen");
  if (at_end()) {
    if (damaged()) return false;
    if (lines_read_ != expected_lines_) return fail("afgebroken");
    return false;
  }
  if (lines_read_ >= expected_lines_) return fail("meer regels dan aangekondigd");
  // The common line is read in place as its end is looked for; any other, in full.
  const std::size_t plain_end = read_plain_entry(bytes_, at_, expected_folders_, line);
  if (plain_end != std::string_view::npos) {
    at_ = plain_end + 1;
    ++lines_read_;
    return true;
  }
  LineSummary summary;
  std::size_t end = find_line_end(bytes_, at_, summary);
  while (end == std::string_view::npos) {
    if (!refill()) return damaged() ? false : fail("afgebroken");
    end = find_line_end(bytes_, at_, summary);
  }
  const std::string_view text(bytes_.data() + at_, end - at_);
  at_ = end + 1;
  ++lines_read_;
  if (const char* wrong = read_entry_line(text, summary, expected_folders_, line, unescaped_)) return fail_here(wrong);
  return true;
}

}  // namespace talvor
