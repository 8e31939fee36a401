/*
 * Runs DOS-style find first / find next searches over folder listings that a subclass supplies
 * through list_folder(). find_first() splits the pattern into a folder and a name part and takes a
 * free slot in searches_. It stores the listing and the name pattern laid out in 8 + 3 columns,
 * then writes the slot index and a fresh serial into the current transfer area's reserved bytes.
 * find_next() finds the search again from those bytes through search_in(). deliver() steps through
 * the stored listing, skips entries whose excluding bits or name do not fit, and copies the next
 * match into the area; at the end of the listing end_search() frees the slot.
 */
#include "disk/dos_enumeration.h"

#include <algorithm>
#include <cstring>

namespace talvor {
namespace {

// An entry is skipped when it has any of these bits that the search's mask lacks; read-only and
// archive are not in this set, so they never exclude.
constexpr std::uint8_t excluding_bits = attribute_hidden | attribute_system | attribute_volume | attribute_directory;
constexpr std::size_t base_width = 8;
constexpr std::size_t extension_width = 3;
using Layout = std::array<char, base_width + extension_width>;

// Only a to z are folded; bytes of a code page at 0x80 and above are compared as they are.
char fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A name or name pattern as DOS compares them: base in 8 columns, extension in 3, blank padded.
Layout lay_out(std::string_view text, bool is_pattern) {
  Layout layout;
  layout.fill(' ');
  // Only the first dot splits base from extension: "A.B.C" gives base "A" and extension part
  // "B.C".
  std::size_t dot = text.find('.');
  auto put = [&](std::string_view part, std::size_t offset, std::size_t width) {
    // A part longer than its width is cut: "LONGFILENAME" keeps "LONGFILE".
    for (std::size_t i = 0; i < part.size() && i < width; ++i) {
      // A "*" fills its column and every later column of its part with "?", and what follows the
      // star in that part is ignored: "AB*" gives A, B and six "?".
      if (is_pattern && part[i] == '*') {
        std::fill(layout.begin() + static_cast<long>(offset + i), layout.begin() + static_cast<long>(offset + width), '?');
        return;
      }
      layout[offset + i] = fold(part[i]);
    }
  };
  put(text.substr(0, dot), 0, base_width);
  // Without a dot the extension stays blank, so the pattern "*" matches only names that have no
  // extension.
  if (dot != std::string_view::npos) put(text.substr(dot + 1), base_width, extension_width);
  return layout;
}

bool matches_layout(const Layout& wanted, std::string_view name) {
  Layout have = lay_out(name, /*is_pattern=*/false);
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    // A "?" accepts any column, a blank too, so "A?.TXT" matches "A.TXT".
    if (wanted[i] != '?' && wanted[i] != have[i]) return false;
  }
  return true;
}

void put_u32(std::uint8_t* bytes, std::uint32_t value) {
  // Low byte first, as the area stores its numbers; get_u32 reads them back in the same order.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t get_u32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Where a search's slot and serial lie among the reserved bytes of its transfer area.
constexpr std::size_t slot_offset = 0;
constexpr std::size_t serial_offset = 4;
constexpr std::size_t size_high_offset = 8;

}  // namespace

std::uint64_t TransferArea::file_size() const {
  // The high half comes from reserved bytes 8-11, which deliver() fills; the size field gives the
  // low half.
  return static_cast<std::uint64_t>(get_u32(reserved.data() + size_high_offset)) << 32 | get_u32(size.data());
}

std::string_view TransferArea::name_text() const {
  const char* end = static_cast<const char*>(std::memchr(name.data(), 0, name.size()));
  // With no zero byte in the array, the whole array is the name.
  return {name.data(), end == nullptr ? name.size() : static_cast<std::size_t>(end - name.data())};
}

bool matches_name_pattern(std::string_view pattern, std::string_view name) {
  return matches_layout(lay_out(pattern, /*is_pattern=*/true), name);
}

DosEnumeration::Search* DosEnumeration::search_in(const TransferArea& area) {
  std::uint32_t slot = get_u32(area.reserved.data() + slot_offset);
  std::uint32_t serial = get_u32(area.reserved.data() + serial_offset);
  // Serial 0 marks a free slot and is never handed out, so an area with serial 0 holds no search.
  // A slot freed and reused gets a new serial, so an older area that still names that slot is
  // refused.
  if (serial == 0 || slot >= searches_.size() || searches_[slot].serial != serial) return nullptr;
  return &searches_[slot];
}

bool DosEnumeration::find_first(std::string_view pattern, std::uint8_t mask) {
  if (current_ == nullptr) return false;
  // A search still running in this area is given up, as a new find first overwrites its state.
  if (Search* old = search_in(*current_)) end_search(*old);

  // The last separator of either kind splits the pattern: "A\B\*.TXT" lists folder "A\B" with
  // names "*.TXT".
  std::size_t separator = pattern.find_last_of("\\/");
  std::string_view folder;
  std::string_view names = pattern;
  if (separator != std::string_view::npos) {
    folder = pattern.substr(0, separator == 0 ? 1 : separator);  // "\*.*" searches the root
    names = pattern.substr(separator + 1);
  }

  std::size_t slot = 0;
  while (slot < searches_.size() && searches_[slot].serial != 0) ++slot;
  // The first free slot is reused; the vector grows only when every slot is busy.
  if (slot == searches_.size()) searches_.emplace_back();
  Search& search = searches_[slot];
  search.entries.clear();
  // On a failed listing the slot keeps serial 0 and stays free, and the area's reserved bytes are
  // left as they were.
  if (!list_folder(folder, search.entries)) {
    search.entries.clear();
    return false;
  }
  search.next = 0;
  search.wanted = lay_out(names, /*is_pattern=*/true);
  search.mask = mask;
  // Skips 0 when the counter wraps, as 0 would mark the slot free.
  if (++last_serial_ == 0) ++last_serial_;
  search.serial = last_serial_;
  put_u32(current_->reserved.data() + slot_offset, static_cast<std::uint32_t>(slot));
  put_u32(current_->reserved.data() + serial_offset, search.serial);
  // With no match at all, deliver() frees the slot at once and find_first returns false.
  return deliver(search);
}

bool DosEnumeration::find_next() {
  if (current_ == nullptr) return false;
  Search* search = search_in(*current_);
  return search != nullptr && deliver(*search);
}

bool DosEnumeration::deliver(Search& search) {
  while (search.next < search.entries.size()) {
    const FoundEntry& entry = search.entries[search.next++];
    // Example: a folder entry (directory bit) is skipped under mask 0 but passes under mask 16.
    if ((entry.attribute & excluding_bits & ~search.mask) != 0) continue;
    if (!matches_layout(search.wanted, entry.name_text())) continue;
    TransferArea& area = *current_;
    area.attribute = entry.attribute;
    area.time = {static_cast<std::uint8_t>(entry.time), static_cast<std::uint8_t>(entry.time >> 8)};
    area.date = {static_cast<std::uint8_t>(entry.date), static_cast<std::uint8_t>(entry.date >> 8)};
    put_u32(area.size.data(), static_cast<std::uint32_t>(entry.size));
    put_u32(area.reserved.data() + size_high_offset, static_cast<std::uint32_t>(entry.size >> 32));
    // Only the name and its zero byte are written: the bytes behind stay as they were.
    std::memcpy(area.name.data(), entry.name.data(), entry.name_length);
    area.name[entry.name_length] = '\0';
    return true;
  }
  // The listing is used up: the slot is freed, so a further find_next on this area returns false.
  end_search(search);
  return false;
}

void DosEnumeration::end_search(Search& search) {
  search.serial = 0;
  search.entries.clear();
}

}  // namespace talvor
