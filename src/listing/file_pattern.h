#pragma once
// File specifications: what the user types to choose files ("*.EXE", "A0*:READ*.*"), compiled
// into a FilePattern of 14 characters laid out like the entry key (name 8, extension 3,
// directory code 3). A "?" in the pattern matches any character; every other character,
// padding blanks included, must equal the key's character.

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "store/records.h"

namespace talvor {

inline constexpr std::size_t specification_length = 20;
inline constexpr std::string_view invalid_specification_text = "Ongeldige filespecificatie";

class FilePattern {
 public:
  // Matches every key: fourteen "?".
  FilePattern();
  explicit FilePattern(const EntryKey& text);

  const EntryKey& text() const { return text_; }
  std::string_view view() const { return {text_.data(), text_.size()}; }

  // The 14 positions against a key. Compiled into two masked 8-byte compares (bytes 0-7 and
  // 6-13), since the listings test every entry of the file list.
  bool matches(const EntryKey& key) const { return matches_key_bytes(key.data()); }
  // The same for 14 key characters that stand elsewhere (a read buffer).
  bool matches_key_bytes(const char* key) const {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::memcpy(&low, key, sizeof low);
    std::memcpy(&high, key + key_width - sizeof high, sizeof high);
    return ((low & mask_[0]) == value_[0]) & ((high & mask_[1]) == value_[1]);
  }
  // Positions 12-14 against a directory code of three characters.
  bool matches_code(std::string_view code) const;
  // This pattern's name and extension (positions 1-11) followed by another code part.
  FilePattern with_code(std::string_view code) const;
  // This pattern further restricted to the codes other's code part matches: position by
  // position, a "?" gives way to the other's character; nothing when the two code parts can
  // match no code together ("A0?" and "B??").
  [[nodiscard]] std::optional<FilePattern> restricted_to_codes_of(const FilePattern& other) const;

 private:
  void compile();

  EntryKey text_;
  std::uint64_t mask_[2];   // 0xFF for each literal position, 0x00 for each "?"
  std::uint64_t value_[2];  // the literal bytes, 0 under "?"
};

enum class SpecificationOutcome { ended, valid, invalid };

struct FileSpecification {
  SpecificationOutcome outcome = SpecificationOutcome::ended;
  FilePattern pattern;  // meaningful only when valid
};

// Compiles a typed answer (judged on its first 20 characters): empty gives ended; an answer that
// breaks a rule gives invalid. Two readings beyond the plain rules: an empty code before the
// colon (":X.Y") selects every directory, like an absent code, and an empty name before the dot
// (".TXT", "A01:.TXT") selects every name, like an empty extension does.
[[nodiscard]] FileSpecification compile_file_specification(std::string_view answer);

inline bool entry_matches(const FilePattern& pattern, const FileEntry& entry) {
  return pattern.matches(entry.key);
}
inline bool directory_matches(const FilePattern& pattern, const DirectoryRecord& record) {
  return pattern.matches_code(record.code.view());
}

}  // namespace talvor
