#include "indexfile/index_damage.h"

#include <algorithm>
#include <string_view>

#include "store/records.h"

namespace talvor {
namespace {

constexpr char ctrl_z = 26;
constexpr std::size_t sparse_slots = 1 << 16;

// A code as one number: its three bytes and its length, so a shorter code (which matches no
// entry) differs from every entry's.
std::uint32_t packed(std::string_view code) {
  std::uint32_t value = static_cast<std::uint32_t>(code.size()) << 24;
  for (std::size_t i = 0; i < code.size() && i < code_width; ++i)
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(code[i])) << (8 * i);
  return value;
}

// Where a code's probe starts in a table of `size` slots (a power of two): Fibonacci hashing.
std::size_t slot_of(std::uint32_t code, std::size_t size) {
  return static_cast<std::size_t>((std::uint64_t{code} * 0x9E3779B97F4A7C15u) >> 32) & (size - 1);
}

bool holds_nothing(char c) { return c == ' ' || c == '\r' || c == '\n' || c == ctrl_z; }

// A code in a message: printable bytes as they are, others as \xNN, so the message stays one line.
std::string shown(std::uint32_t code) {
  std::string text;
  const auto length = static_cast<std::size_t>(code >> 24);
  for (std::size_t i = 0; i < length; ++i) {
    auto byte = static_cast<unsigned char>(code >> (8 * i));
    if (byte >= 0x20 && byte < 0x7F) {
      text += static_cast<char>(byte);
    } else {
      constexpr char hex[] = "0123456789ABCDEF";
      text += {'\\', 'x', hex[byte >> 4], hex[byte & 0xF]};
    }
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text.empty() ? "''" : text;
}

}  // namespace

KeyFilter IndexDamageCheck::counting(const KeyFilter& wanted) {
  wanted_ = wanted;
  return KeyFilter{this, &IndexDamageCheck::tally_then_ask};
}

bool IndexDamageCheck::tally_then_ask(const void* self, const char* key) {
  auto* check = const_cast<IndexDamageCheck*>(static_cast<const IndexDamageCheck*>(self));
  const auto* code = reinterpret_cast<const unsigned char*>(key) + name_width + ext_width;
  // A line of blanks and line ends holds nothing (the reader reads a key by count, so such a
  // line's key runs on into the line ends). Every such character is at most a blank, so a code
  // byte above one settles it at once: this runs for every line of the file.
  if (code[0] > ' ' || code[1] > ' ' || code[2] > ' ' || !std::all_of(key, key + key_width, holds_nothing)) {
    const std::uint32_t packed_code = code[0] | code[1] << 8 | code[2] << 16 | std::uint32_t{code_width} << 24;
    Slot& slot = check->slots_[slot_of(packed_code, check->slots_.size())];
    if (slot.code == packed_code) {
      ++slot.lines;  // the usual case: the code's slot at the first look
    } else {
      check->tally(packed_code);
    }
  }
  return check->wanted_(key);
}

void IndexDamageCheck::tally(std::uint32_t code) {
  Slot* slot = find(code);
  if (slot->code == 0) {
    slot->code = code;
    // Kept an eighth full while it is small (a catalogue's codes), so that nearly every line finds
    // its code at the first look; half full beyond that, so a hostile file's many codes cost
    // memory in proportion.
    ++used_;
    if (used_ * (slots_.size() < sparse_slots ? 8 : 2) > slots_.size()) {
      grow();
      slot = find(code);
    }
  }
  ++slot->lines;
}

IndexDamageCheck::Slot* IndexDamageCheck::find(std::uint32_t code) {
  // Fibonacci hashing into a table whose size is a power of two; at most half full, so the
  // probe ends at an empty slot.
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = slot_of(code, slots_.size());
  while (slots_[at].code != 0 && slots_[at].code != code) at = (at + 1) & mask;
  return &slots_[at];
}

void IndexDamageCheck::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.size() * 2, Slot{});
  for (const Slot& slot : old)
    if (slot.code != 0) *find(slot.code) = slot;
}

std::string IndexDamageCheck::verdict(const IndexFileContents& contents) {
  std::string problem;
  // Directory lines: a line due but missing or blank reads as a record without a code.
  std::int64_t lines = 0;
  for (const DirectoryRecord* d = contents.first_directory(); d != nullptr; d = d->next) {
    std::string_view code = d->code.view();
    if (!std::all_of(code.begin(), code.end(), holds_nothing)) ++lines;
  }
  if (contents.directory_count() != lines) {
    problem = "de kop telt " + std::to_string(contents.directory_count()) + " directories, er staan er " +
              std::to_string(lines);
  }
  // Each directory's file count against its entry lines; the lines a directory claims are
  // marked, so those left over name codes without one.
  for (const DirectoryRecord* d = contents.first_directory(); d != nullptr && problem.empty(); d = d->next) {
    const std::uint32_t code = packed(d->code.view());
    Slot* slot = find(code);
    if (slot->code == code && slot->claimed) {
      problem = "directory " + shown(code) + " staat er meer dan eens in";
      break;
    }
    const std::int64_t found = slot->code == code ? slot->lines : 0;
    if (found != d->file_count) {
      problem = "directory " + shown(code) + " telt " + std::to_string(d->file_count) + " files, er staan er " +
                std::to_string(found);
    }
    if (slot->code == code) slot->claimed = true;
  }
  if (problem.empty()) {
    // The smallest code without a directory line, so the message does not depend on the table.
    std::uint32_t orphan = 0;
    std::int64_t orphan_lines = 0;
    for (const Slot& slot : slots_) {
      if (slot.code != 0 && !slot.claimed && (orphan == 0 || slot.code < orphan)) {
        orphan = slot.code;
        orphan_lines = slot.lines;
      }
    }
    if (orphan != 0) {
      problem = std::to_string(orphan_lines) + " file regel(s) met code " + shown(orphan) + " zonder directory regel";
    }
  }
  std::fill(slots_.begin(), slots_.end(), Slot{});
  used_ = 0;
  return problem;
}

}  // namespace talvor
