// Reading companion files (companion_format.h): a buffer at a time when the bytes come from a
// source, each entry line scanned once for its tabs, escapes and end.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "indexfile/companion_format.h"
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

// The two or four digits at text[at]; -1 where one is not a digit.
int digits_at(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    const auto digit = static_cast<unsigned>(static_cast<unsigned char>(text[i]) - '0');
    if (digit > 9) return -1;
    value = value * 10 + static_cast<int>(digit);
  }
  return value;
}

// "YYYY-MM-DD HH:MM:SS" or empty.
bool parse_wall_clock(std::string_view text, WallClock& clock) {
  clock = {};
  if (text.empty()) return true;
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' || text[16] != ':') {
    return false;
  }
  const int year = digits_at(text, 0, 4), month = digits_at(text, 5, 2), day = digits_at(text, 8, 2);
  const int hour = digits_at(text, 11, 2), minute = digits_at(text, 14, 2), second = digits_at(text, 17, 2);
  if (year <= 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 60) {
    return false;
  }
  clock = {static_cast<std::int16_t>(year), static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day),
           static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute), static_cast<std::uint8_t>(second)};
  return true;
}

// An entry line's shape, found in one pass over its bytes: where its first four tabs are, how
// many it holds, which fields hold a "%" (bit f for field f; a fifth tab's field counts as
// the name's), and whether all of it is ASCII.
struct LineShape {
  std::size_t tabs[4] = {};
  std::size_t tab_count = 0;
  unsigned escaped = 0;
  bool ascii = true;
};

constexpr std::uint64_t ones = 0x0101010101010101ull;
constexpr std::uint64_t highs = 0x8080808080808080ull;

// Eight bytes with the first in the lowest bits, whatever the machine's byte order.
std::uint64_t load_word(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// The high bit of each byte of word that equals byte, and no other bit.
std::uint64_t bytes_equal(std::uint64_t word, char byte) {
  constexpr std::uint64_t low_bits = ~highs;
  const std::uint64_t x = word ^ (ones * static_cast<unsigned char>(byte));
  return ~(((x & low_bits) + low_bits) | x | low_bits);
}

// The end of the line that begins at start, its shape noted; npos when bytes hold no line end
// after start. Eight bytes at a time: the tabs, the "%" and the line end of a word are found
// as bits of it.
std::size_t scan_entry_line(std::string_view bytes, std::size_t start, LineShape& shape) {
  shape = LineShape{};
  std::uint64_t seen = 0;
  // Notes what a word's bits say, for the bytes below limit (a mask of the low bits).
  auto note = [&](std::size_t at, std::uint64_t word, std::uint64_t limit) {
    seen |= word & limit;
    std::uint64_t percents = bytes_equal(word, '%') & limit;
    std::uint64_t tabs = bytes_equal(word, tab) & limit;
    while (percents != 0) {  // rare: which field it is in, by the tabs before it
      const std::uint64_t bit = percents & (~percents + 1);
      const std::size_t field = shape.tab_count + static_cast<std::size_t>(std::popcount(tabs & (bit - 1)));
      shape.escaped |= 1u << std::min<std::size_t>(field, 4);
      percents &= percents - 1;
    }
    while (tabs != 0) {
      if (shape.tab_count < 4) shape.tabs[shape.tab_count] = at - start + static_cast<std::size_t>(std::countr_zero(tabs)) / 8;
      ++shape.tab_count;
      tabs &= tabs - 1;
    }
  };
  std::size_t at = start;
  for (; at + 8 <= bytes.size(); at += 8) {
    const std::uint64_t word = load_word(bytes.data() + at);
    const std::uint64_t ends = bytes_equal(word, line_feed);
    if (ends == 0) {
      note(at, word, ~std::uint64_t{0});
      continue;
    }
    const int end = std::countr_zero(ends) / 8;
    note(at, word, (std::uint64_t{1} << (8 * end)) - 1);
    shape.ascii = (seen & highs) == 0;
    return at + static_cast<std::size_t>(end);
  }
  // The last bytes of the buffer, one at a time.
  for (; at < bytes.size(); ++at) {
    const char c = bytes[at];
    if (c == line_feed) {
      shape.ascii = (seen & highs) == 0;
      return at;
    }
    std::uint64_t word = static_cast<unsigned char>(c);
    note(at, word, 0xFF);
  }
  return std::string_view::npos;
}

}  // namespace

CompanionReader::CompanionReader(std::string_view bytes) : bytes_(bytes) { read_header(); }

CompanionReader::CompanionReader(CompanionSource& source) : source_(&source) {
  buffer_.resize(read_buffer_size);
  read_header();
}

bool CompanionReader::refill() {
  if (source_ == nullptr) return false;
  // What is left moves to the front; a line that fills the whole buffer makes it grow.
  const std::size_t left = bytes_.size() - std::min(at_, bytes_.size());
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
  if (!take_line(text)) return false;
  ++folders_read_;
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
  LineShape shape;
  std::size_t end = scan_entry_line(bytes_, at_, shape);
  while (end == std::string_view::npos) {
    if (!refill()) return damaged() ? false : fail("afgebroken");
    end = scan_entry_line(bytes_, at_, shape);
  }
  const std::string_view text(bytes_.data() + at_, end - at_);
  at_ = end + 1;
  if (!shape.ascii && !is_valid_utf8(text)) return fail_here("geen geldige UTF-8");
  ++lines_read_;

  // Five fields: four ended by a tab, the name ended by the line end (and holding no tab).
  if (shape.tab_count < 4) return fail_here("te weinig velden");
  if (shape.tab_count > 4) return fail_here("te veel velden");
  auto between = [&text](std::size_t from, std::size_t to) { return std::string_view(text.data() + from, to - from); };
  const std::string_view fields[5] = {between(0, shape.tabs[0]), between(shape.tabs[0] + 1, shape.tabs[1]),
                                      between(shape.tabs[1] + 1, shape.tabs[2]), between(shape.tabs[2] + 1, shape.tabs[3]),
                                      between(shape.tabs[3] + 1, text.size())};

  if ((shape.escaped & 1) == 0) {
    if (fields[0].size() != key_width) return fail_here("ongeldige sleutel");
    std::memcpy(line.key.data(), fields[0].data(), key_width);
  } else {
    if (!unescape_into(fields[0], unescaped_) || unescaped_.size() != key_width) return fail_here("ongeldige sleutel");
    std::memcpy(line.key.data(), unescaped_.data(), key_width);
  }
  if (!parse_decimal(fields[1], line.bytes)) return fail_here("ongeldige grootte");
  if (!parse_wall_clock(fields[2], line.modified)) return fail_here("ongeldige datum");
  if (!parse_folder_number(fields[3], line.folder) || line.folder > expected_folders_) return fail_here("ongeldige folder");
  if (fields[4].empty()) return fail_here("ongeldige naam");
  if ((shape.escaped & 16) == 0) {
    line.name = fields[4];
  } else {
    if (!unescape_into(fields[4], unescaped_)) return fail_here("ongeldige naam");
    line.name = unescaped_;
  }
  return true;
}

}  // namespace talvor
