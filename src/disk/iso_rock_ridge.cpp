/*
 * Finds whether an ISO volume uses Rock Ridge from the root's own record, then walks each record's
 * system use entries, following CE continuation areas, to pull out an NM name or spot an RE entry.
 * find() builds the reader only from a well-formed SP entry and keeps its skip byte.
 * visit_entries() is the one walker; name() and relocated() drive it through a callback that
 * returns true to stop. The reader keeps a pointer to the image, so the image must outlive it.
 */
#include "disk/iso_rock_ridge.h"

#include <array>
#include <vector>

#include "disk/iso_volume.h"

namespace talvor {
namespace {

constexpr std::size_t entry_header = 4;  // signature, length, version
constexpr std::uint8_t name_continues = 0x01;
constexpr std::uint8_t name_current = 0x02;
constexpr std::uint8_t name_parent = 0x04;
// Caps the CE chain at the first area plus 16 continuations, so a CE loop in damaged data still
// ends.
constexpr int most_continuations = 16;

// Callers pass at least two bytes: find() checks the size first, and walked entries are 4 bytes or
// more.
bool is(std::span<const std::uint8_t> entry, char a, char b) { return entry[0] == a && entry[1] == b; }

}  // namespace

std::optional<RockRidgeNames> RockRidgeNames::find(const ImageReader& image, std::uint64_t offset,
                                                   std::span<const std::uint8_t> root_self_use) {
  // An SP entry needs all 7 bytes: signature, length byte 7, version, check bytes at 4 and 5, and
  // the skip at 6.
  if (root_self_use.size() < 7 || !is(root_self_use, 'S', 'P') || root_self_use[2] != 7 || root_self_use[4] != 0xBE ||
      root_self_use[5] != 0xEF) {
    return std::nullopt;
  }
  return RockRidgeNames(image, offset, root_self_use[6]);
}

template <class Visit>
void RockRidgeNames::visit_entries(std::span<const std::uint8_t> system_use, Visit visit) const {
  // A skip at or past the area's size leaves nothing to walk instead of a subspan beyond the end.
  std::span<const std::uint8_t> area = skip_ < system_use.size() ? system_use.subspan(skip_) : std::span<const std::uint8_t>{};
  std::vector<std::uint8_t> continuation;
  for (int areas = 0; areas <= most_continuations; ++areas) {
    std::optional<IsoExtent> next;
    std::uint32_t next_offset = 0;
    // The subtraction cannot wrap, because at only grows by lengths already checked against what
    // is left.
    for (std::size_t at = 0; area.size() - at >= entry_header;) {
      const std::size_t length = area[at + 2];
      // A length under 4 would never advance at, and one past the area would read outside it;
      // either ends this area, but a CE already seen is still followed.
      if (length < entry_header || length > area.size() - at) break;
      std::span<const std::uint8_t> entry = area.subspan(at, length);
      at += length;
      if (is(entry, 'S', 'T')) break;
      // A CE needs 28 bytes for its location (byte 4), offset (12) and length (20); a shorter one
      // goes to visit like any other entry, and a later CE replaces an earlier one.
      if (is(entry, 'C', 'E') && length >= 28) {
        next = IsoExtent{le32(entry, 4), le32(entry, 20)};
        next_offset = le32(entry, 12);
      } else if (visit(entry)) {
        return;
      }
    }
    if (!next || next->bytes == 0 || next->bytes > iso_block_bytes) break;
    // For example, with a volume offset of 0, sector 20 and offset 100, the read starts at 20 *
    // 2048 + 100 = 41060.
    const std::uint64_t at = offset_ + std::uint64_t{next->sector} * iso_block_bytes + next_offset;
    continuation.resize(next->bytes);
    if (!image_->read(at, continuation)) break;
    // area now points into continuation; the next round resizes it only after this area's walk is
    // done.
    area = continuation;
  }
}

bool RockRidgeNames::name(std::span<const std::uint8_t> system_use, std::string& out) const {
  out.clear();
  bool found = false;
  bool complete = false;
  bool self_or_parent = false;
  // NM pieces are appended in order; a piece without the continue flag ends the walk, and a
  // current or parent flag stops it at once.
  visit_entries(system_use, [&](std::span<const std::uint8_t> entry) {
    if (!is(entry, 'N', 'M') || entry.size() < 5) return false;
    if ((entry[4] & (name_current | name_parent)) != 0) {
      self_or_parent = true;
      return true;
    }
    out.append(reinterpret_cast<const char*>(entry.data() + 5), entry.size() - 5);
    found = true;
    complete = (entry[4] & name_continues) == 0;
    return complete;
  });
  // A name is kept only when some NM held bytes and it cannot be taken for the folder itself, its
  // parent or a path; otherwise out is emptied.
  const bool usable = found && !self_or_parent && !out.empty() && out != "." && out != ".." &&
                      out.find('\0') == std::string::npos && out.find('/') == std::string::npos;
  if (!usable) out.clear();
  return usable;
}

bool RockRidgeNames::relocated(std::span<const std::uint8_t> system_use) const {
  bool found = false;
  visit_entries(system_use, [&](std::span<const std::uint8_t> entry) {
    // found is overwritten by each visited entry, so it ends true only when the walk stopped on an
    // RE.
    found = is(entry, 'R', 'E');
    return found;
  });
  return found;
}

}  // namespace talvor
