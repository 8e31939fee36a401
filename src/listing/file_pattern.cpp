/*
 * Compiles typed file specifications into FilePattern keys and matches keys against them.
 * compile_file_specification cuts the answer at the colon and the dot, shapes the code, name and
 * extension each to its width by the star rule, and joins them in key order: name, extension,
 * code. Each constructor calls compile, which turns the 14 characters into masks and values for
 * two overlapping 8-byte words, so a key match costs two masked compares. The code-part helpers
 * work on the text directly instead.
 */
#include "listing/file_pattern.h"

#include <optional>
#include <string>

#include "text/letters.h"

namespace talvor {
namespace {

constexpr std::size_t code_start = name_width + ext_width;  // position 12, from 0
constexpr std::size_t last_colon_position = 4;              // 1-based, "ABC:"
constexpr std::size_t last_dot_position = name_width + 1;   // 1-based, "12345678."

// The component rule: no "*" pads with blanks; a "*" as the last character becomes "?" and pads
// with "?"; a "*" anywhere else is invalid. The component is at most `width` characters here.
std::optional<std::string> shape_component(std::string_view component, std::size_t width) {
  std::size_t star = component.find('*');
  if (star == std::string_view::npos) {
    std::string shaped(component);
    shaped.resize(width, ' ');
    return shaped;
  }
  if (star + 1 != component.size()) return std::nullopt;
  std::string shaped(component.substr(0, star));
  shaped.resize(width, '?');
  return shaped;
}

}  // namespace

FilePattern::FilePattern() {
  text_.fill('?');
  compile();
}

FilePattern::FilePattern(const EntryKey& text) : text_(text) { compile(); }

void FilePattern::compile() {
  unsigned char mask_bytes[2][8];
  unsigned char value_bytes[2][8];
  // The second word starts at key_width - 8 = 6, so positions 6 and 7 stand in both words with the
  // same mask and value.
  constexpr std::size_t word_start[2] = {0, key_width - 8};
  for (int word = 0; word < 2; ++word) {
    for (std::size_t i = 0; i < 8; ++i) {
      char c = text_[word_start[word] + i];
      bool wildcard = c == '?';
      // A key byte masked with 0x00 is 0 and equals a value of 0, so "?" matches anything; under
      // 0xFF the byte must equal the literal.
      mask_bytes[word][i] = wildcard ? 0x00 : 0xFF;
      value_bytes[word][i] = wildcard ? 0x00 : static_cast<unsigned char>(c);
    }
    // The words are built the same way matches_key_bytes loads the key, so mask, value and key
    // line up byte for byte whatever the machine's byte order.
    std::memcpy(&mask_[word], mask_bytes[word], 8);
    std::memcpy(&value_[word], value_bytes[word], 8);
  }
}

bool FilePattern::matches_code(std::string_view code) const {
  for (std::size_t i = 0; i < code_width; ++i) {
    char p = text_[code_start + i];
    char c = i < code.size() ? code[i] : ' ';
    if (p != '?' && p != c) return false;
  }
  return true;
}

FilePattern FilePattern::with_code(std::string_view code) const {
  EntryKey text = text_;
  for (std::size_t i = 0; i < code_width; ++i) text[code_start + i] = i < code.size() ? code[i] : ' ';
  return FilePattern(text);
}

std::optional<FilePattern> FilePattern::restricted_to_codes_of(const FilePattern& other) const {
  EntryKey text = text_;
  for (std::size_t i = code_start; i < key_width; ++i) {
    const char mine = text[i];
    const char theirs = other.text_[i];
    if (mine == '?') {
      text[i] = theirs;
    } else if (theirs != '?' && theirs != mine) {
      return std::nullopt;
    }
  }
  return FilePattern(text);
}

FileSpecification compile_file_specification(std::string_view typed) {
  FileSpecification result;
  std::string answer(typed.substr(0, specification_length));
  // An empty answer ends; every early return after this leaves invalid, so only the full path
  // below sets valid.
  if (answer.empty()) return result;
  result.outcome = SpecificationOutcome::invalid;
  upper_case_names(answer);

  std::string code = "???";
  std::string file_part = answer;
  std::size_t colon = answer.find(':');
  if (colon != std::string::npos) {
    // colon + 1 is the colon's 1-based position; at most 4 allows a code of at most three
    // characters.
    if (colon + 1 > last_colon_position) return result;
    file_part = answer.substr(colon + 1);
    // For example "A01:" alone reads as "A01:*.*", every file of directory A01.
    if (file_part.empty()) file_part = "*.*";
    // An empty code reads as an absent one: every directory.
    auto shaped = shape_component(colon == 0 ? std::string_view("*") : std::string_view(answer).substr(0, colon),
                                  code_width);
    if (!shaped) return result;
    code = *shaped;
  }

  std::size_t dot = file_part.find('.');
  // A dot is required, at position 9 at most, so the name has at most eight characters:
  // "COMMAND.COM" has it at 8.
  if (dot == std::string::npos || dot + 1 > last_dot_position) return result;
  std::string_view name = std::string_view(file_part).substr(0, dot);
  std::string_view extension = std::string_view(file_part).substr(dot + 1);
  // An empty name reads like an empty extension: every name.
  if (name.empty()) name = "*";
  if (extension.empty()) extension = "*";
  auto shaped_name = shape_component(name, name_width);
  // The dot's position already bounds the name; the extension is bounded here, since
  // shape_component only pads and never cuts.
  if (!shaped_name || extension.size() > ext_width) return result;
  auto shaped_extension = shape_component(extension, ext_width);
  if (!shaped_extension) return result;

  EntryKey text;
  // Name, extension and code have been held to 8, 3 and 3 characters and padded to them, so the
  // joined text fills the 14-character key exactly.
  std::string joined = *shaped_name + *shaped_extension + code;
  std::memcpy(text.data(), joined.data(), key_width);
  result.outcome = SpecificationOutcome::valid;
  result.pattern = FilePattern(text);
  return result;
}

}  // namespace talvor
